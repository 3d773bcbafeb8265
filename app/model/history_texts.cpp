/*
 * Streams every string value of the history JSON to a callback without building a document: a SAX
 * handler forwards strings and skips keys, and a parse helper runs the reader and swallows its
 * exceptions so texts already delivered stand. Input comes either through the supplied reader as
 * one string, or straight from a regular file through a buffered stream, with a leading byte order
 * mark skipped in both cases.
 */
#include "app/model/history_texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace model {

namespace {

// Strings to the caller; everything else passed by.
class Texts : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Texts> {
public:
    Texts(const std::atomic<bool>& stop, const std::function<void(std::string_view)>& text)
        : stop_(stop), text_(text) {}

    bool String(const char* s, rapidjson::SizeType length, bool) {
        text_(std::string_view(s, length));
        // The stop flag is checked only when the count's low ten bits wrap to zero, at the 1024th
        // string, the 2048th and so on; returning false ends the parse.
        return (++count_ & 0x3FF) != 0 || !stop_.load(std::memory_order_relaxed);
    }
    bool Key(const char*, rapidjson::SizeType, bool) { return true; }

private:
    const std::atomic<bool>& stop_;
    const std::function<void(std::string_view)>& text_;
    size_t count_ = 0;
};

template <class Input>
void parse(Input& input, Texts& texts) {
    rapidjson::Reader reader;
    try {
        (void)reader.Parse<rapidjson::kParseStopWhenDoneFlag>(input, texts);
    } catch (const std::exception&) {
        // what came before was handed over
    }
}

// A leading byte order mark is allowed, as the history's reader allows it.
constexpr std::string_view BOM = "\xEF\xBB\xBF";

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

void read_history_texts(const std::string& file, const ReadFile& read, const std::atomic<bool>& stop,
                        const std::function<void(std::string_view)>& text) {
    Texts texts(stop, text);
    if (read) {
        Result<std::string> whole = read(file, MAX_HISTORY_BYTES);
        if (!whole) return;
        rapidjson::StringStream input(whole->c_str() + (std::string_view(*whole).starts_with(BOM) ? BOM.size() : 0));
        parse(input, texts);
        return;
    }
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging on a FIFO; such files are then refused by the
        // regular-file check.
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > MAX_HISTORY_BYTES) {
        ::close(fd);
        return;
    }
    const std::unique_ptr<std::FILE, CloseFile> f(::fdopen(fd, "rb"));
    // When fdopen fails the descriptor is still ours to close; on success the FILE owns it.
    if (!f) {
        ::close(fd);
        return;
    }
    char start[3] = {};
    // On a short read or no mark, rewind so those bytes are parsed.
    if (std::fread(start, 1, sizeof start, f.get()) != sizeof start || std::string_view(start, sizeof start) != BOM) {
        std::rewind(f.get());
    }
    std::vector<char> buffer(size_t{1} << 20);
    rapidjson::FileReadStream input(f.get(), buffer.data(), buffer.size());
    parse(input, texts);
}

}  // namespace model
