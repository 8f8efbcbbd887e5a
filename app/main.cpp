// The program's entry: the start-up steps in their order, inside one error scope.
#include "AppResources.h"
#include "Unit1.h"

int main() {
    vcl::TApplication app(vcl::DefaultServices(selvara::AppResources()));
    return vcl::RunGuarded(app, [&] {
        app.Initialize();
        app.MainFormOnTaskBar = true;
        app.StyleManager().TrySetStyle(u"Windows11 Polar Light", true);
        app.Title = u"Selvara浏览器";
        app.CreateForm<selvara::TForm1>();
        app.Run();
    });
}
