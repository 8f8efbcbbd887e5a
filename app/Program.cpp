#include "Program.h"

#include "AppResources.h"
#include "Unit1.h"

namespace selvara {

int RunProgram() {
    // The services read the executable's resources, which can fail: that is
    // a start-up error like any other.
    return vcl::RunApplication([] { return vcl::DefaultServices(AppResources()); }, vcl::DefaultDialogs,
                               [](vcl::TApplication& app) {
                                   app.Initialize();
                                   app.MainFormOnTaskBar = true;
                                   app.StyleManager().TrySetStyle(u"Windows11 Polar Light", true);
                                   app.Title = u"Selvara浏览器";
                                   app.CreateForm<TForm1>();
                                   app.Run();
                               });
}

}  // namespace selvara
