/*
 * Builds the paths of the processor's files and compares names and directories. The overload
 * taking a FileSystem tries the exact name, then a match in any letter case, and last borrows the
 * case of the data file through namedAfter, withCase and caseNear. No state is kept between calls,
 * so the same question can get another answer once the folder changes. The other functions work on
 * text alone, apart from sameDirectory, which asks the system with stat.
 */
#include "platform/paths.hpp"

#include <algorithm>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "platform/fs.hpp"

namespace platform {

namespace {

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLetter(char c) { return isLower(c) || isUpper(c); }
// Shifts only ASCII letters ('a' 97 becomes 'A' 65), whatever the locale; bytes above 127 pass
// through unchanged.
char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 32) : c; }
char toLower(char c) { return isUpper(c) ? static_cast<char>(c + 32) : c; }

// Base name and extension (without the dot); no dot: all base.
std::pair<std::string_view, std::string_view> split(std::string_view name) {
    // The last dot counts: "A.B.ORV" splits into "A.B" and "ORV". Both parts are views into name,
    // so its storage must outlive them.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// The case of the letter at position i of model, else of the nearest letter
// before it, else after it: +1 upper, -1 lower, 0 no letter at all.
int caseNear(std::string_view model, std::size_t i) {
    if (model.empty()) return 0;
    // A position past the end of the model uses its last character: with model "a1B", position 5
    // reads 'B' and gives 1, while position 1 steps back from the digit to 'a' and gives -1.
    std::size_t start = std::min(i, model.size() - 1);
    for (std::size_t k = start + 1; k-- > 0;)
        if (isLetter(model[k])) return isUpper(model[k]) ? 1 : -1;
    for (std::size_t k = start + 1; k < model.size(); ++k)
        if (isLetter(model[k])) return isUpper(model[k]) ? 1 : -1;
    return 0;
}

std::string withCase(std::string_view text, std::string_view model, std::string_view fallback) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        int c = caseNear(model, i);
        // A model without letters, such as "123", leaves the choice to the letter nearest the end
        // of the fallback; if that has none either, the text keeps its own case.
        if (c == 0) c = caseNear(fallback, fallback.size());
        if (c > 0) out[i] = toUpper(out[i]);
        if (c < 0) out[i] = toLower(out[i]);
    }
    return out;
}

}  // namespace

bool sameFileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toUpper(a[i]) != toUpper(b[i])) return false;
    return true;
}

std::string processorFile(const std::string& dir, std::string_view name) {
    std::string p = dir;
    p += name;
    return p;
}

std::string namedAfter(std::string_view name, std::string_view model) {
    auto [base, ext] = split(name);
    auto [modelBase, modelExt] = split(model);
    std::string out = sameFileName(base, modelBase) ? std::string(modelBase) : withCase(base, modelBase, modelExt);
    // Asked of the name itself, because split returns an empty extension both for "NAME" and for
    // "NAME.", and only the second keeps a dot.
    if (name.find('.') != std::string_view::npos) {
        out += '.';
        out += withCase(ext, modelExt, modelBase);
    }
    return out;
}

std::optional<std::string> findNoCase(const std::vector<std::string>& entries, std::string_view name) {
    std::optional<std::string> best;
    for (const std::string& e : entries)
        if (sameFileName(e, name) && (!best || e < *best)) best = e;
    return best;
}

std::string processorFile(FileSystem& fs, const std::string& dir, std::string_view name) {
    std::string exact = processorFile(dir, name);
    if (fs.exists(exact)) return exact;
    // An empty dir needs a name to be searched under, but the returned path is still joined to the
    // empty dir and stays a bare name.
    const std::string folder = dir.empty() ? std::string(".") : dir;
    if (auto found = fs.findName(folder, name)) return processorFile(dir, *found);
    // A file about to be created takes the letter case of its data file.
    std::string data(split(name).first);
    data += ".ORV";
    // When the name is itself the .ORV file, the search above has already failed for it, so there
    // is no model to follow.
    if (!sameFileName(data, name))
        if (auto model = fs.findName(folder, data)) return processorFile(dir, namedAfter(name, *model));
    return exact;
}

std::string folderPart(const std::string& path) {
    auto slash = path.rfind(kSeparator);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string namePart(const std::string& path) {
    auto slash = path.rfind(kSeparator);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string backupName(const std::string& path) {
    auto slash = path.rfind(kSeparator);
    auto dot = path.rfind('.');
    std::string b = path;
    // A dot inside a folder name is no extension: "old.dir/SETUP" comes back unchanged, as does a
    // name that ends in its dot.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
        dot + 1 < path.size())
        b[dot + 1] = isLower(path[dot + 1]) ? 'b' : 'B';
    return b;
}

bool sameDirectory(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    const std::string ta = a.empty() ? std::string(1, kSeparator) : a;
    const std::string tb = b.empty() ? std::string(1, kSeparator) : b;
    if (::stat(ta.c_str(), &sa) == 0 && ::stat(tb.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // Gives "data" and "data/" the same spelling, for the case where either path cannot be looked
    // up.
    auto ended = [](std::string p) {
        if (p.empty() || p.back() != kSeparator) p += kSeparator;
        return p;
    };
    return ended(a) == ended(b);
}

}  // namespace platform
