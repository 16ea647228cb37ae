/*
 * Compares what Windows reports about a package or an installed program with what the signed
 * manifest promises. Two PowerShell scripts query the file, run_powershell_probe runs them, and
 * their output is parsed here. Both routes pass the reported version through parse_msi_version, so
 * that the installer's four-part form can equal the manifest's three-part one. The remaining
 * functions tie an open descriptor to the verified bytes, and a path to such a descriptor.
 */
#include "wavelark/qel_native_update/package_checks.hpp"

#include <array>
#include <utility>

#include "records.hpp"

namespace wavelark::qel_native_update {

template <class V>
void describe(V& v, MsiInfo*) {
    v.record("MsiInfo");
    v.field("product", &MsiInfo::product);
    v.field("version", &MsiInfo::version);
    // The JSON key is "template", a reserved word in C++, hence the different member name.
    v.field("template", &MsiInfo::template_text);
}

namespace {

struct Row {
    std::string_view key;
    std::string_view value;
};

// Maps the manifest's app to the ProductName the package must carry, letter for letter. An app
// without a row here is refused by probe_msi_package, so a new application needs one.
constexpr std::array product_names = {
    Row{"audio", "Tovrin Audio"},   Row{"film", "Tovrin Film"},     Row{"light", "Tovrin Light"},
    Row{"motion", "Tovrin Motion"}, Row{"photo", "Tovrin Photo"}, Row{"vector", "Tovrin Vector"},
};

// By the beginning of the target.
constexpr std::array platforms = {
    Row{"x86_64-", "x64"},
    Row{"i686-", "Intel"},
    Row{"aarch64-", "Arm64"},
};

// Shared by the product and architecture test and by the version test, so the text alone does not
// tell which one failed.
constexpr std::string_view mismatch = "MSI product, architecture or version does not match the signed update";

// The manifest holds its version as text, so it is parsed again for each comparison.
UpdateResult<Version> manifest_version(const VerifiedUpdate& update) {
    auto v = parse_version(update.manifest.version);
    if (!v) return std::unexpected(UpdateError::from_version(v.error().message()));
    return std::move(*v);
}

}  // namespace

// $Path is not set in this text; encoded_powershell_command puts the line that sets it in front.
// The database is opened in mode 0, read-only. A doubled backtick inside a double-quoted
// PowerShell string yields one literal backtick, which is how Installer SQL quotes its names.
// Summary property 7 is the Template, such as "x64;1033". The keys of the final table must match
// those in describe for MsiInfo.
const std::string_view msi_info_script = R"ps1($ErrorActionPreference='Stop'
$installer = New-Object -ComObject WindowsInstaller.Installer
$db = $installer.GetType().InvokeMember('OpenDatabase', 'InvokeMethod', $null, $installer, @($Path, 0))
function Get-MsiProperty([string]$Name) {
  $view = $db.GetType().InvokeMember('OpenView', 'InvokeMethod', $null, $db, @("SELECT ``Value`` FROM ``Property`` WHERE ``Property`` = '$Name'"))
  $view.GetType().InvokeMember('Execute', 'InvokeMethod', $null, $view, $null) | Out-Null
  $record = $view.GetType().InvokeMember('Fetch', 'InvokeMethod', $null, $view, $null)
  if ($null -eq $record) { throw 'Missing property' }
  $record.GetType().InvokeMember('StringData', 'GetProperty', $null, $record, 1)
}
$product = Get-MsiProperty 'ProductName'
$version = Get-MsiProperty 'ProductVersion'
$summary = $db.GetType().InvokeMember('SummaryInformation', 'GetProperty', $null, $db, 0)
$template = $summary.GetType().InvokeMember('Property', 'GetProperty', $null, $summary, 7)
if ($product.Length -gt 128 -or $version.Length -gt 64 -or $template.Length -gt 128) { throw 'Update metadata too large' }
[Console]::Out.WriteLine((@{ product = $product; version = $version; template = $template } | ConvertTo-Json -Compress))
)ps1";

// The [string] cast turns an absent version into empty text, so that Length can be taken. The
// output is one bare line rather than JSON.
const std::string_view file_version_script = R"ps1($ErrorActionPreference='Stop'
$version = [string][System.Diagnostics.FileVersionInfo]::GetVersionInfo($Path).ProductVersion
if ($version.Length -gt 64) { throw 'Version metadata too large' }
[Console]::Out.WriteLine($version)
)ps1";

UpdateResult<MsiInfo> read_msi_info_json(std::string_view bytes) {
    // An open record: the script may add keys one day.
    records::Reader rd(bytes);
    MsiInfo out;
    auto done = base::record::read_whole(rd, [&](records::Reader& r) {
        return base::record::read_record(r, out, {"struct MsiInfo", "struct MsiInfo", false});
    });
    if (!done) return std::unexpected(UpdateError::from_json(std::move(done.error())));
    return out;
}

// Returns the same open file whose bytes were checked, so the caller goes on with that file even
// if its name is later given to another.
UpdateResult<PackageFile> open_verified_package(const DownloadedUpdate& downloaded) {
    auto file = open_for_reading(downloaded.path);
    if (!file) return std::unexpected(UpdateError::from_io(file.error().message()));
    // Never set, so the verification cannot be cancelled and runs to its end.
    const std::atomic<bool> never{false};
    if (auto ok = verify_open_package(*file, downloaded.update, never); !ok) return std::unexpected(ok.error());
    return std::move(*file);
}

UpdateResult<void> probe_msi_package(Platform& platform, const DownloadedUpdate& downloaded,
                                     const ProbeLimits& limits) {
    auto out = run_powershell_probe(platform, downloaded.path, msi_info_script, limits);
    if (!out) return std::unexpected(out.error());
    auto info = read_msi_info_json(*out);
    if (!info) return std::unexpected(info.error());
    const Manifest& m = downloaded.update.manifest;
    const Row* product = nullptr;
    // The keys are all different, so at most one row matches and the loop needs no early exit.
    for (const Row& r : product_names)
        if (r.key == m.app) product = &r;
    if (!product) return update_failure("Unknown native application");
    const Row* platform_row = nullptr;
    // Compared by prefix: "x86_64-pc-windows-msvc" selects "x64".
    for (const Row& r : platforms)
        if (m.target.starts_with(r.key)) platform_row = &r;
    if (!platform_row) return update_failure("Unsupported MSI architecture");
    const std::string_view tmpl = info->template_text;
    // Only the part before the first ';' names the platform: "x64;1033" gives "x64". Without a
    // ';', find returns npos and substr keeps the whole text.
    if (info->product != product->value || tmpl.substr(0, tmpl.find(';')) != platform_row->value)
        return update_failure(mismatch);
    auto package_version = parse_msi_version(info->version);
    if (!package_version) return std::unexpected(package_version.error());
    auto signed_version = manifest_version(downloaded.update);
    if (!signed_version) return std::unexpected(signed_version.error());
    if (*package_version != *signed_version) return update_failure(mismatch);
    return {};
}

// Blanks are trimmed because check_installed_version passes the probe's raw output, which ends in
// the line break written by WriteLine.
UpdateResult<Version> parse_msi_version(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    std::string_view use = text;
    // Four parts whose last is exactly "0": the installer's form of x.y.z.
    std::size_t dots = 0;
    for (char c : text) dots += c == '.';
    if (dots == 3 && text.ends_with(".0")) use = text.substr(0, text.size() - 2);
    auto v = parse_version(use);
    if (!v) return std::unexpected(UpdateError::from_version(v.error().message()));
    return std::move(*v);
}

// The counterpart of probe_msi_package for the installed program: it asks the file for its version
// resource and compares the version alone, not product or architecture.
UpdateResult<void> check_installed_version(Platform& platform, const std::filesystem::path& file,
                                           const VerifiedUpdate& update, const ProbeLimits& limits) {
    auto out = run_powershell_probe(platform, file, file_version_script, limits);
    if (!out) return std::unexpected(out.error());
    auto installed = parse_msi_version(*out);
    if (!installed) return std::unexpected(installed.error());
    auto signed_version = manifest_version(update);
    if (!signed_version) return std::unexpected(signed_version.error());
    if (*installed != *signed_version) return update_failure("Installed application version does not match the signed update");
    return {};
}

// Gives the path as text only if it names the same file as the descriptor held. The descriptor is
// only queried, and stays open for the caller.
UpdateResult<std::string> installer_path_argument(Platform& platform, const std::filesystem::path& path, int held) {
    // A relative path would depend on the working directory of whichever process resolves it.
    if (!path.is_absolute()) return update_failure("Windows Installer requires an absolute path");
    auto held_id = platform.identity(held);
    if (!held_id) return std::unexpected(held_id.error());
    auto named = platform.identity(path);
    if (!named) return std::unexpected(named.error());
    if (*held_id != *named) return update_failure("Windows Installer path does not identify the verified file");
    return path.string();
}

}  // namespace wavelark::qel_native_update
