#include "report/overview.h"

#include "text/fold.h"

#include <cstdio>

void addon_overview::add(const char* name, std::size_t stem_len, std::uint64_t account, std::uint64_t bytes)
{
    std::string key(name, stem_len);
    for (char& c : key)
        c = static_cast<char>(fold_byte(static_cast<unsigned char>(c)));
    addon_share& share = shares_[key];
    if (share.files == 0)
        share.spelling.assign(name, stem_len);
    ++share.files;
    share.bytes += bytes;
    if (share.last_account != account) {
        ++share.accounts;
        share.last_account = account;
    }
}

namespace {

constexpr std::uint64_t unit_step = 1024;

std::string counted(std::uint64_t count, const char* one, const char* many)
{
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

// The size in tenths of a unit of scale bytes, rounded to the nearest: what
// "%.1f" prints, but for its ties, which do not occur where the unit changes
// (1023.95 of a unit is never a whole number of bytes). Without overflow for
// every size.
std::uint64_t rounded_tenths(std::uint64_t bytes, std::uint64_t scale)
{
    return bytes / scale * 10 + (bytes % scale * 10 + scale / 2) / scale;
}

} // namespace

std::string size_text(std::uint64_t bytes)
{
    if (bytes < unit_step)
        return counted(bytes, "byte", "bytes");
    static const char* const units[] = {"KiB", "MiB", "GiB"};
    constexpr std::size_t last_unit = sizeof units / sizeof units[0] - 1;
    // The unit is the one whose rounded figure stays below 1024.0: a size
    // that rounds up to 1024.0 of a unit reads as 1.0 of the next, as a
    // reader would say it (GiB has no next).
    std::size_t unit = 0;
    std::uint64_t scale = unit_step;
    while (unit < last_unit && rounded_tenths(bytes, scale) >= unit_step * 10) {
        scale *= unit_step;
        ++unit;
    }
    // The largest size is below 2^64 bytes, some 1.7e10 GiB: "%.1f" of it
    // and the unit fit with room to spare.
    char text[48];
    int len = std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / static_cast<double>(scale),
                            units[unit]);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof text)
        return std::to_string(bytes) + " bytes";
    return std::string(text, static_cast<std::size_t>(len));
}

std::string share_text(const addon_share& share)
{
    return ": " + counted(share.files, "file", "files") + " in " + counted(share.accounts, "account", "accounts") +
           ", " + size_text(share.bytes) + "\n";
}
