#include "platform/CommandLine.h"

#include "platform/FileSystem.h"
#include "platform/Resources.h"

namespace Quaverly::Utils::CommandLine {

bool ApplyCommonFlags(std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--data-dir" || a == "--resources") {
            if (i + 1 >= args.size()) {
                error = a + " needs a folder";
                return false;
            }
            if (a == "--data-dir") FileSystem::SetWritableFolder(args[++i]);
            else Resources::SetRoot(args[++i]);
        } else {
            rest.push_back(a);
        }
    }
    args = std::move(rest);
    return true;
}

}  // namespace Quaverly::Utils::CommandLine
