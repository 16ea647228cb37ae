#pragma once
// The checks around the installer run: the package held open and verified
// once more (so the file checked is the file installed), its own product,
// platform and version read through PowerShell and compared with the signed
// manifest, its path given to the installer in a form proven to name the
// held file, and afterwards the installed program's version.

#include <filesystem>
#include <string>
#include <string_view>

#include "wavelark/qel_native_update/download.hpp"
#include "wavelark/qel_native_update/error.hpp"
#include "wavelark/qel_native_update/platform.hpp"
#include "wavelark/qel_native_update/probe.hpp"
#include "wavelark/qel_native_update/semver.hpp"

namespace wavelark::qel_native_update {

// The package script's one line of JSON.
struct MsiInfo {
    std::string product;
    std::string version;
    std::string template_text;  // "template": platform, then ";" and languages
};

UpdateResult<MsiInfo> read_msi_info_json(std::string_view bytes);

// The two PowerShell scripts; both take the path from the command's first line.
extern const std::string_view msi_info_script;
extern const std::string_view file_version_script;

// Open for reading; on Windows with read sharing only, so that nobody may
// write, rename or delete it until the installer has ended.
UpdateResult<PackageFile> open_verified_package(const DownloadedUpdate& downloaded);

UpdateResult<void> probe_msi_package(Platform& platform, const DownloadedUpdate& downloaded,
                                     const ProbeLimits& limits = {});

// "0.6.14.0" is 0.6.14; blanks around are dropped.
UpdateResult<Version> parse_msi_version(std::string_view text);

UpdateResult<void> check_installed_version(Platform& platform, const std::filesystem::path& file,
                                           const VerifiedUpdate& update, const ProbeLimits& limits = {});

// On POSIX an absolute path passes as it is; either way the result must
// name the very file held open.
UpdateResult<std::string> installer_path_argument(Platform& platform, const std::filesystem::path& path, int held);

}  // namespace wavelark::qel_native_update
