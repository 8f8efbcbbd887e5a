#pragma once
// Data embedded in the executable: style data, icons, stored layouts.
#include <string_view>
#include <vector>

namespace vcl {

struct ResourceEntry {
    std::string_view type;
    std::string_view name;
    std::string_view data;
};

class Resources {
public:
    Resources() = default;
    explicit Resources(std::vector<ResourceEntry> entries) : entries_(std::move(entries)) {}
    // First entry of that type and name (type and name match exactly); nullptr when absent.
    const ResourceEntry* Find(std::string_view type, std::string_view name) const;
    std::vector<const ResourceEntry*> All(std::string_view type) const;
    std::vector<const ResourceEntry*> All(std::string_view type, std::string_view name) const;

private:
    std::vector<ResourceEntry> entries_;
};

}  // namespace vcl
