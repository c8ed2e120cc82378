#include "platform/CommandLine.h"

#include "platform/FileSystem.h"
#include "platform/Resources.h"

#include <filesystem>
#include <system_error>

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
            const std::string& folder = args[++i];
            if (a == "--data-dir") {
                // Found now, not at the first save: a run whose result cannot be kept must not start.
                if (auto problem = FileSystem::WritableFolderProblem(folder); !problem.empty()) {
                    error = "--data-dir " + folder + ": " + problem;
                    return false;
                }
                FileSystem::SetWritableFolder(folder);
            } else {
                std::error_code ec;
                if (!std::filesystem::is_directory(folder, ec)) {
                    error = "--resources " + folder + ": " + (std::filesystem::exists(folder, ec) ? "is not a folder" : "no such folder");
                    return false;
                }
                Resources::SetRoot(folder);
            }
        } else {
            rest.push_back(a);
        }
    }
    args = std::move(rest);
    return true;
}

}  // namespace Quaverly::Utils::CommandLine
