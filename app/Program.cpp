#include "Program.h"

#include "AppResources.h"
#include "Unit1.h"

namespace selvara {

int RunProgram() {
    vcl::TApplication app(vcl::DefaultServices(AppResources()));
    return vcl::RunGuarded(app, [&] {
        app.Initialize();
        app.MainFormOnTaskBar = true;
        app.StyleManager().TrySetStyle(u"Windows11 Polar Light", true);
        app.Title = u"Selvara浏览器";
        app.CreateForm<TForm1>();
        app.Run();
    });
}

}  // namespace selvara
