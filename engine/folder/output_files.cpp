// The engine's result files told from the user's: the record, its reading and writing,
// and the check of a folder before a run.
#include "folder/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "folder/result_names.h"

namespace {

// Decides which files under a fixed set of result names the engine wrote, by comparing their size
// and FNV-1a digest with a text record kept in the same folder. The checks load that record with
// read_record and compare contents with matches. OutputRecord writes it: before_naming adds the
// coming content and saves the record, the caller then gives the file its name, and after_naming
// settles which content stays. versions_ and pending_ are guarded by mutex_, which write_locked
// expects its caller to hold.
constexpr char kRecordHeader[] = "tarnix resultados 1";
// A digest of no bytes is this value unchanged. Changing either constant would stop the records
// already on disk from matching their files.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The bare name returned for "." matters to manages(), which compares the joined path with the
// destination as text.
std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") {
        return name;
    }
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string base_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "a/b.jpg" gives "a", "/b.jpg" gives "/", and "b.jpg" gives ".".
std::string parent_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

using Versions = std::map<std::string, std::vector<FileVersion>>;

std::string format_version(const std::string& name, const FileVersion& v) {
    // The longest prefix is 40 characters (mode, 20 digits of size, 16 of digest, three spaces),
    // so it fits; the name is appended outside the buffer. Size 4 with digest ff gives "= 4
    // 00000000000000ff 0.jpg".
    char line[64];
    std::snprintf(line, sizeof line, "%c %" PRIu64 " %016" PRIx64 " ", v.grows ? '+' : '=', v.size,
                  v.digest);
    return line + name + "\n";
}

// The record of `dir`: its versions, or nothing when there is none (`present` false) or
// it is not one the engine wrote (`present` true).
std::optional<Versions> read_record(const std::string& dir, bool& present) {
    const std::string path = join(dir, kRecordName);
    struct stat st {};
    // lstat() does not follow links, so a link under the record's name counts as present but not
    // as the engine's.
    present = lstat(path.c_str(), &st) == 0;
    if (!present || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    std::size_t n;
    // The size limit keeps a huge file under this name from being read whole into memory.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20)) {
        text.append(buffer, n);
    }
    std::fclose(file);
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kRecordHeader) {
        return std::nullopt;
    }
    const std::vector<std::string> names = engine_file_names();
    Versions versions;
    while (std::getline(lines, line)) {
        char mode = 0;
        std::uint64_t size = 0, digest = 0;
        int consumed = 0;
        // %n stores where the name begins and is not counted in the result, so three conversions
        // are a full match.
        if (std::sscanf(line.c_str(), "%c %" SCNu64 " %16" SCNx64 " %n", &mode, &size, &digest,
                        &consumed) != 3 ||
            consumed == 0 || (mode != '=' && mode != '+')) {
            return std::nullopt;
        }
        // The rest of the line is taken whole, so "0.jpg extra" is not accepted as "0.jpg".
        const std::string name = line.substr(static_cast<std::size_t>(consumed));
        // One unknown name rejects the whole record, not just its line. The record never lists
        // itself.
        if (std::find(names.begin(), names.end(), name) == names.end() || name == kRecordName) {
            return std::nullopt;
        }
        // Two lines for one name are normal: a run stopped around a naming leaves the old and the
        // new content listed.
        versions[name].push_back(FileVersion{mode == '+', size, digest});
    }
    if (!lines.eof()) {
        return std::nullopt;
    }
    return versions;
}

// Whether the regular file `path` holds one of `versions`.
bool matches(const std::string& path, std::uint64_t file_size,
             const std::vector<FileVersion>& versions) {
    // O_NOFOLLOW refuses a link that took the name since the caller's lstat(), and O_NONBLOCK
    // keeps the open from waiting on a pipe.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    bool found = false;
    for (const FileVersion& v : versions) {
        // A finished file must have the exact size, while a growing one may be longer but not
        // shorter: a log recorded at 15 bytes and now 33 long is digested over its first 15. Sizes
        // that cannot match are passed over without reading the file.
        if (v.grows ? file_size < v.size : file_size != v.size) {
            continue;
        }
        std::uint64_t digest = 0, size = 0;
        // The size is compared again because the file may have been cut short since it was
        // measured.
        if (content_digest(fd, v.size, digest, size) && size == v.size && digest == v.digest) {
            found = true;
            break;
        }
    }
    close(fd);
    return found;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) {
        list += (list.empty() ? "'" : ", '") + name + "'";
    }
    return list;
}

}  // namespace

std::vector<std::string> engine_file_names() {
    std::vector<std::string> names = {kLogName,       kPageName,     kReferencePictureName,
                                      kErrorPlotName, kBestJpegName, kBestTiffName};
    names.push_back(kOriginalCopyName);
    // The order runs 0.jpg, t0.jpg, 1.jpg, t1.jpg and so on; the files reported as foreign follow
    // it.
    for (char digit = '0'; digit <= '9'; ++digit) {
        names.push_back(std::string(1, digit) + ".jpg");
        names.push_back(std::string("t") + digit + ".jpg");
    }
    names.push_back(kStateName);
    names.push_back(kPreviousStateName);
    // This must stay the last name: the constructor of OutputRecord removes it with pop_back().
    names.push_back(kRecordName);
    return names;
}

bool content_digest(int fd, std::uint64_t limit, std::uint64_t& digest, std::uint64_t& size) {
    digest = kFnvOffset;
    size = 0;
    unsigned char buffer[65536];
    while (size < limit) {
        const std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, limit - size);
        // pread() leaves the descriptor's own position alone, which matters for a log that is
        // still being written after it is digested.
        const ssize_t got = pread(fd, buffer, want, static_cast<off_t>(size));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // Reaching the end before `limit` is no failure; callers that need an exact length compare
        // `size`.
        if (got == 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            // The byte is mixed in before the multiplication, as FNV-1a requires, and the product
            // wraps modulo 2^64.
            digest = (digest ^ buffer[i]) * kFnvPrime;
        }
        size += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool picture_needs_copy(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    unsigned char b[4] = {};
    // A file shorter than four bytes fails here and so needs no copy.
    const bool read_head = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && pread(fd, b, 4, 0) == 4;
    close(fd);
    if (!read_head) {
        return false;
    }
    const bool pnm = b[0] == 'P' && b[1] >= '1' && b[1] <= '6';
    // The letters give the byte order of the number after them, 42 for classic TIFF and 43 for
    // BigTIFF: 42 is stored as 42, 0 after "II" and as 0, 42 after "MM".
    const bool tiff = (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0) ||
                      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
    return pnm || tiff;
}

OutputFolderCheck check_output_folder(const std::string& dir, const std::string& picture) {
    OutputFolderCheck check;
    std::vector<std::string> names = engine_file_names();
    // A relative picture is resolved against `dir` and not the process's current folder, so the
    // answer is the same wherever the caller runs.
    const std::string picture_path =
        picture.empty() || picture.front() == '/' ? picture : join(dir, picture);
    if (picture.empty() || !picture_needs_copy(picture_path)) {
        // When no copy will be written, a file of the user's called original.png is in no danger
        // and must not block the run.
        std::erase(names, std::string(kOriginalCopyName));
    }
    bool record_present = false;
    const std::optional<Versions> record = read_record(dir, record_present);

    for (const std::string& name : names) {
        struct stat st {};
        const std::string path = join(dir, name);
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            continue;  // absent, or a folder nothing replaces
        }
        bool engines = false;
        if (name == kRecordName) {
            // The record cannot list its own digest, so being readable in full is what marks it as
            // the engine's.
            engines = record.has_value();
        } else if (S_ISREG(st.st_mode) && record) {
            // Without a record this branch is not reached, and each file found counts as foreign.
            auto listed = record->find(name);
            engines = listed != record->end() &&
                      matches(path, static_cast<std::uint64_t>(st.st_size), listed->second);
        }
        if (!engines) {
            check.foreign.push_back(name);
        }
    }

    if (!picture.empty() && picture.back() != '/') {
        const std::string base = base_of(picture_path);
        struct stat folder {
        }, parent{}, seen{};
        // Folders are compared by device and inode, so "./t4.jpg" and "sub/../9.jpg" are seen to
        // lie in this one. Only the picture's folder has to exist for this test, not the picture.
        const bool folder_known = stat(dir.empty() ? "." : dir.c_str(), &folder) == 0;
        // By its name: the picture's folder is this one and its name one of the engine's.
        if (folder_known && stat(parent_of(picture_path).c_str(), &parent) == 0 &&
            parent.st_dev == folder.st_dev && parent.st_ino == folder.st_ino &&
            std::find(names.begin(), names.end(), base) != names.end()) {
            check.picture_as_result = base;
        }
        // As the same file under another name (a link of either kind).
        if (check.picture_as_result.empty() && stat(picture_path.c_str(), &seen) == 0) {
            // `seen` follows the picture's links, while each result is examined as it stands: a
            // link.jpg that points to best.jpg reports best.jpg, and a hard link shares the inode.
            for (const std::string& name : names) {
                struct stat st {};
                if (lstat(join(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    st.st_dev == seen.st_dev && st.st_ino == seen.st_ino) {
                    check.picture_as_result = name;
                    break;
                }
            }
        }
    }
    return check;
}

// Only the record is consulted, so a listed file may since have changed or gone.
bool record_lists(const std::string& dir, const std::string& name) {
    bool present = false;
    const std::optional<Versions> record = read_record(dir, present);
    return record && record->count(name) != 0;
}

bool matches_record(const std::string& path) {
    bool present = false;
    const std::optional<Versions> record = read_record(parent_of(path), present);
    if (!record) {
        return true;
    }
    auto listed = record->find(base_of(path));
    if (listed == record->end()) {
        return true;
    }
    struct stat st {};
    // Once a name is listed, a missing file or a link under it is a mismatch.
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           matches(path, static_cast<std::uint64_t>(st.st_size), listed->second);
}

std::string output_folder_refusal(const OutputFolderCheck& check, const std::string& picture) {
    std::string message;
    if (!check.picture_as_result.empty()) {
        message += "Error, la imagen '" + picture + "' es el fichero '" + check.picture_as_result +
                   "' de los resultados del motor y se sustituiría; cópiela con otro nombre o "
                   "ejecute el motor en otro directorio\n";
    }
    if (check.foreign.size() == 1) {
        message += "Error, el fichero " + quoted_list(check.foreign) +
                   " del directorio de trabajo no lo escribió el motor y lleva el nombre de uno "
                   "de sus resultados; no se sustituye: muévalo o ejecute el motor en otro "
                   "directorio\n";
    } else if (check.foreign.size() > 1) {
        message += "Error, los ficheros " + quoted_list(check.foreign) +
                   " del directorio de trabajo no los escribió el motor y llevan los nombres de "
                   "sus resultados; no se sustituyen: muévalos o ejecute el motor en otro "
                   "directorio\n";
    }
    return message;
}

OutputRecord::OutputRecord(std::string dir) : dir_(std::move(dir)), names_(engine_file_names()) {
    names_.pop_back();  // the record itself
    // Read here, before any second thread: umask can only be read by setting it.
    const mode_t mask = umask(0);
    umask(mask);
    // Temporary files from mkostemp() are private to their owner, so the usual mode is worked out
    // here and applied later: a umask of 022 gives 0644.
    file_mode_ = 0666 & ~mask;
    bool present = false;
    if (std::optional<Versions> record = read_record(dir_, present)) {
        for (auto& [name, versions] : *record) {
            struct stat st {};
            // Entries whose file is gone are dropped. The contents of the others are not compared
            // here, which relies on check_output_folder having passed first.
            if (lstat(join(dir_, name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                versions_[name] = versions;
            }
        }
    }
}

OutputRecord::~OutputRecord() {
    // after_naming changes only memory, so this brings the last naming to disk.
    write();
}

bool OutputRecord::manages(const std::string& destination) const {
    const std::string name = base_of(destination);
    // "sub/0.jpg" has a known base name, but joining "." and "0.jpg" gives "0.jpg", so it is not
    // managed.
    return std::find(names_.begin(), names_.end(), name) != names_.end() &&
           join(dir_, name) == destination;
}

void OutputRecord::before_naming(const std::string& destination, int fd, bool grows) {
    FileVersion v;
    v.grows = grows;
    // The content is read before the mutex is taken, so a large file does not hold up other
    // threads.
    if (!content_digest(fd, UINT64_MAX, v.digest, v.size)) {
        return;  // unlisted: the next run keeps the file as the user's, which is safe
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pending_[base_of(destination)] = v;
    // The record is saved before the file is named, so that a run killed between the two steps
    // leaves either content recognisable.
    write_locked();
}

void OutputRecord::after_naming(const std::string& destination, bool named) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string name = base_of(destination);
    auto pending = pending_.find(name);
    // Nothing is pending when before_naming could not read the file; the older entry then stays as
    // it was.
    if (pending == pending_.end()) {
        return;
    }
    if (named) {
        // The whole list is replaced, so the two versions left by a killed run also shrink to one.
        versions_[name] = {pending->second};
    }
    pending_.erase(pending);
}

bool OutputRecord::write() {
    std::lock_guard<std::mutex> lock(mutex_);
    // std::mutex cannot be locked twice by one thread, which is why before_naming, already holding
    // it, calls write_locked directly and not this method.
    return write_locked();
}

bool OutputRecord::write_locked() {
    std::string text = std::string(kRecordHeader) + "\n";
    for (const std::string& name : names_) {
        auto listed = versions_.find(name);
        if (listed != versions_.end()) {
            for (FileVersion& v : listed->second) {
                // A growing file is followed to its present length: what it holds now
                // is a beginning of whatever it will hold.
                if (v.grows) {
                    const int fd = open(join(dir_, name).c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                    FileVersion now = v;
                    // The longer version is taken only if the file could be read and has not
                    // shrunk; otherwise the recorded one stands. `v` refers into versions_, so the
                    // new length is also remembered for the next write.
                    if (fd >= 0 && content_digest(fd, UINT64_MAX, now.digest, now.size) &&
                        now.size >= v.size) {
                        v = now;
                    }
                    if (fd >= 0) {
                        close(fd);
                    }
                }
                text += format_version(name, v);
            }
        }
        // This adds a second line for the name, after the one for the file it will replace.
        auto pending = pending_.find(name);
        if (pending != pending_.end()) {
            text += format_version(name, pending->second);
        }
    }
    // Written whole under a hidden temporary name, then renamed over the old record.
    std::string temp = join(dir_, std::string(".") + kRecordName + ".XXXXXX");
    // mkostemp() replaces the XXXXXX inside `temp`, so from here on the string holds the real
    // name.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    fchmod(fd, static_cast<mode_t>(file_mode_));
    std::size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so the loop goes on from `done` until nothing is
        // left.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool written = done == text.size() && close(fd) == 0;
    if (!written || std::rename(temp.c_str(), join(dir_, kRecordName).c_str()) != 0) {
        // The close() above ran only if every byte was written, so closing under this condition
        // neither leaks the descriptor nor closes it twice.
        if (done != text.size()) {
            close(fd);
        }
        unlink(temp.c_str());
        return false;
    }
    return true;
}
