#pragma once
// A download's file in the user's Downloads folder: written under a partial
// name, and given its final name only once it is whole, never over a file
// that has that name already. What the panel shows of it is DownloadsPanel's.
#include <string>
#include <string_view>
#include <vector>

namespace vcl::webkit {

class DownloadFile {
public:
    // Picks the folder and a free name for what the server or page suggested,
    // beside the downloads still being written (`writing`, their names). The
    // address WebKit is to write the partial file to; empty, with what went
    // wrong in `failure`, when nothing can be written there.
    std::string Open(std::string_view suggested, const std::vector<std::string>& writing, std::string& failure);
    // Gives the whole file its final name, or the next free one when another
    // file took it meanwhile. 0, or the system's error, the partial file then removed.
    int Finish(const std::vector<std::string>& writing);
    // Removes the partial file of a download that will not finish.
    void Discard();

    const std::string& Folder() const { return folder_; }
    // The final name; empty until opened.
    const std::string& Name() const { return name_; }
    std::string FinalPath() const;

private:
    std::vector<std::string> Taken(const std::vector<std::string>& writing) const;

    std::string folder_, name_;
    std::string partial_;  // where WebKit writes, under the name first picked
};

}  // namespace vcl::webkit
