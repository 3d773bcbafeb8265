#include "app/model/history.h"

#include <locale.h>
#include <sys/auxv.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <rapidjson/reader.h>

#include "app/model/history_io.h"
#include "base/siphash.h"
#include "base/text.h"

namespace model {

namespace {

// The keys the key sets of every read so far stepped over (KeySet::probes),
// for history_io::key_probes.
std::atomic<uint64_t> KEY_PROBES{0};

// The key the key sets hash with, chosen at random once per process: under
// a key anyone knows, a file can be written whose keys all want the same
// place in the table, and then each key walks past all those before it.
siphash::Key random_key() {
    uint64_t bits[2];
    ssize_t got;
    do {
        got = ::getrandom(bits, sizeof bits, GRND_NONBLOCK);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof bits)) return {bits[0], bits[1]};
    // Early in boot, before the kernel has gathered enough, or on a kernel
    // without getrandom: the bytes the kernel gave this process at start,
    // the clocks, the process and where its stack lies, mixed.
    siphash::Hasher13 mix;
    if (const auto* at_start = reinterpret_cast<const unsigned char*>(::getauxval(AT_RANDOM)))
        mix.write(at_start, 16);
    timespec now[2] = {};
    ::clock_gettime(CLOCK_REALTIME, &now[0]);
    ::clock_gettime(CLOCK_MONOTONIC, &now[1]);
    mix.write(now, sizeof now);
    const pid_t pid = ::getpid();
    mix.write(&pid, sizeof pid);
    const auto stack = reinterpret_cast<uintptr_t>(&got);
    mix.write(&stack, sizeof stack);
    const uint64_t k0 = mix.finish();
    mix.write(&k0, sizeof k0);
    return {k0, mix.finish()};
}

siphash::Key key_sets_key() {
    static const siphash::Key KEY = random_key();
    return KEY;
}

// The keys of one object seen so far, to refuse a key given twice (the
// format forbids it, and which of the two would count is anyone's guess).
// Keys are kept one after another in one buffer, each after its length; a
// few are compared one by one, more through an open-addressing table of
// their places, so even an object of millions of unknown keys costs little
// more than their bytes, whatever keys they are.
class KeySet {
public:
    void clear() {
        bytes_.clear();
        slots_.clear();
        count_ = 0;
    }

    // False when the key was there already, or when the keys outgrow what
    // the table can address (no file the reader takes comes near).
    bool insert(std::string_view key) {
        if (slots_.empty()) {
            for (size_t at = 0; at < bytes_.size();) {
                const std::string_view k = key_at(static_cast<uint32_t>(at));
                ++probes_;
                if (k == key) return false;
                at += sizeof(uint32_t) + k.size();
            }
            if (!append(key)) return false;
            if (++count_ > LINEAR) rebuild(LINEAR * 4);
            return true;
        }
        const uint64_t h = siphash::hash13(key, hash_key_);
        size_t i = static_cast<size_t>(h) & (slots_.size() - 1);
        while (slots_[i] != EMPTY) {
            ++probes_;
            if (key_at(slots_[i]) == key) return false;
            i = (i + 1) & (slots_.size() - 1);
        }
        const size_t at = bytes_.size();
        if (!append(key)) return false;
        slots_[i] = static_cast<uint32_t>(at);
        if (++count_ * 2 > slots_.size()) rebuild(slots_.size() * 2);
        return true;
    }

    // Keys stepped over since the set was made: those a new key was
    // compared with, and those a key passed on its way to a free place when
    // the table was made anew.
    uint64_t probes() const { return probes_; }

private:
    static constexpr size_t LINEAR = 16;
    static constexpr uint32_t EMPTY = std::numeric_limits<uint32_t>::max();

    std::string_view key_at(uint32_t at) const {
        uint32_t n;
        std::memcpy(&n, bytes_.data() + at, sizeof n);
        return std::string_view(bytes_).substr(at + sizeof n, n);
    }
    bool append(std::string_view key) {
        if (bytes_.size() + sizeof(uint32_t) + key.size() >= EMPTY) return false;
        const auto n = static_cast<uint32_t>(key.size());
        bytes_.append(reinterpret_cast<const char*>(&n), sizeof n);
        bytes_.append(key);
        return true;
    }
    void rebuild(size_t size) {
        slots_.assign(size, EMPTY);
        for (size_t at = 0; at < bytes_.size();) {
            const std::string_view k = key_at(static_cast<uint32_t>(at));
            size_t i = static_cast<size_t>(siphash::hash13(k, hash_key_)) & (size - 1);
            while (slots_[i] != EMPTY) {
                ++probes_;
                i = (i + 1) & (size - 1);
            }
            slots_[i] = static_cast<uint32_t>(at);
            at += sizeof(uint32_t) + k.size();
        }
    }

    siphash::Key hash_key_ = key_sets_key();
    std::string bytes_;
    std::vector<uint32_t> slots_;  // places in bytes_; EMPTY when free
    size_t count_ = 0;
    uint64_t probes_ = 0;
};

// What a value of a record's key must be, and where it goes.
enum class Type : uint8_t { Text, OptText, U64, I64, F64, Bool, Ident, Time, Untold, List };

// What an open array or object of the file is.
enum class Kind : uint8_t { History, Scan, Folder, Receipt, Item, List, Ident, Time, Untold, Skip };

struct FieldShape {
    std::string_view key;
    Type type;
    bool required;
    Kind element = Kind::Skip;  // of a List: its records
};

struct RecordShape {
    std::span<const FieldShape> fields;
    size_t min_values;  // in the array form
};

constexpr FieldShape HISTORY_FIELDS[] = {
    {"scans", Type::List, true, Kind::Scan},
    {"receipts", Type::List, true, Kind::Receipt},
};
constexpr FieldShape SCAN_FIELDS[] = {
    {"at", Type::I64, true},      {"root", Type::Text, true},    {"alloc", Type::U64, true},
    {"reclaim", Type::U64, true}, {"items", Type::U64, true},    {"seconds", Type::F64, true},
    {"folders", Type::List, true, Kind::Folder},
};
constexpr FieldShape FOLDER_FIELDS[] = {
    {"path", Type::Text, true},
    {"alloc", Type::U64, true},
    {"reclaim", Type::U64, true},
};
constexpr FieldShape RECEIPT_FIELDS[] = {
    {"at", Type::I64, true},
    {"title", Type::Text, true},
    {"items", Type::List, true, Kind::Item},
};
constexpr FieldShape ITEM_FIELDS[] = {
    {"original", Type::Text, true},  {"trashed", Type::OptText, false}, {"reclaim", Type::U64, true},
    {"alloc", Type::U64, true},      {"outcome", Type::Text, true},     {"rule", Type::OptText, false},
    {"put_back", Type::Bool, false}, {"ident", Type::Ident, false},     {"evicted", Type::Bool, false},
    {"birth", Type::Time, false},    {"deletion_date", Type::OptText, false}, {"untold", Type::Untold, false},
};
static_assert(std::size(ITEM_FIELDS) <= 32 && std::size(SCAN_FIELDS) <= 32, "seen keys are bits of a word");

RecordShape shape_of(Kind k) {
    switch (k) {
        case Kind::History: return {HISTORY_FIELDS, std::size(HISTORY_FIELDS)};
        case Kind::Scan: return {SCAN_FIELDS, std::size(SCAN_FIELDS)};
        case Kind::Folder: return {FOLDER_FIELDS, std::size(FOLDER_FIELDS)};
        case Kind::Receipt: return {RECEIPT_FIELDS, std::size(RECEIPT_FIELDS)};
        // The array form of an item may stop anywhere after "rule".
        case Kind::Item: return {ITEM_FIELDS, 6};
        default: return {};
    }
}

// A scalar value as the parser hands it over.
struct Scalar {
    enum class Is : uint8_t { Null, Bool, Int, Uint, Float, String } is;
    bool b = false;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string_view s;
};

// Whether decoded text holds a UTF-16 surrogate. The parser checks the raw
// bytes, but a lone "\udc00" escape decodes to one: the only way a text it
// accepted can hold the bytes ED A0..BF.
bool holds_surrogate(std::string_view s) {
    // A plain loop: most texts are short, where calling memchr costs more.
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] == '\xED' && static_cast<unsigned char>(s[i]) >= 0xA0) return true;
    }
    return false;
}

// A number as its text gives it: an integer that fits 64 bits is unsigned,
// or signed when it starts with a minus; anything else (a fraction, an
// exponent, a larger integer) is a double, as strtod reads it in the C
// locale: one beyond the range is an infinity, which no key of a record
// takes (see put) but a dropped value may be. False only for a text that
// is not a number, which the parser never hands over.
bool number_of(std::string_view t, Scalar& v) {
    const char* const first = t.data();
    const char* const last = first + t.size();
    if (std::none_of(first, last, [](char c) { return c == '.' || c == 'e' || c == 'E'; })) {
        if (t.starts_with('-')) {
            const auto [end, ec] = std::from_chars(first, last, v.i);
            if (ec == std::errc() && end == last) {
                v.is = Scalar::Is::Int;
                return true;
            }
        } else {
            const auto [end, ec] = std::from_chars(first, last, v.u);
            if (ec == std::errc() && end == last) {
                v.is = Scalar::Is::Uint;
                return true;
            }
        }
    }
    static const locale_t C_LOCALE = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    if (C_LOCALE == locale_t{}) std::abort();  // glibc hands out its built-in one
    // The text ends in a NUL (the parser's own copy) and holds nothing else.
    char* end = nullptr;
    v.d = ::strtod_l(first, &end, C_LOCALE);
    v.is = Scalar::Is::Float;
    return end == last;
}

// Fills the records straight from the parser's events, holding nothing but
// one open frame per level of nesting: no document is built, and what the
// format does not know is checked and dropped as it goes by. Refuses (and
// so stops the parse) at the first break of a reading rule: a key given
// twice in one object, nesting deeper than MAX_JSON_DEPTH, a value of the
// wrong type, a required key missing, an array form of the wrong length, a
// surrogate in a text.
class Reader {
public:
    explicit Reader(History& h) : history_(h) {}

    bool Null() { return scalar({Scalar::Is::Null}); }
    bool Bool(bool v) {
        Scalar s{Scalar::Is::Bool};
        s.b = v;
        return scalar(s);
    }
    // Numbers come as their text (RawNumber), so that they are typed and
    // rounded exactly; the parser never calls these.
    bool Int(int) { std::abort(); }
    bool Uint(unsigned) { std::abort(); }
    bool Int64(int64_t) { std::abort(); }
    bool Uint64(uint64_t) { std::abort(); }
    bool Double(double) { std::abort(); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
        Scalar s{Scalar::Is::Float};
        return number_of(std::string_view(text, length), s) && scalar(s);
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        Scalar s{Scalar::Is::String};
        s.s = std::string_view(text, length);
        return !holds_surrogate(s.s) && scalar(s);
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        const std::string_view k(text, length);
        if (holds_surrogate(k)) return false;
        Frame& f = frames_.back();
        if (f.kind == Kind::Skip) {
            f.field = UNKNOWN;
            return keys_[frames_.size() - 1].insert(k);
        }
        const RecordShape shape = shape_of(f.kind);
        // Keys mostly come in the order the table gives (as they are
        // written), so the search starts after the last one found.
        const size_t n = shape.fields.size();
        for (size_t j = 0, i = f.next_key; j < n; ++j, i = i + 1 == n ? 0 : i + 1) {
            if (shape.fields[i].key == k) {
                const uint32_t bit = uint32_t{1} << i;
                if (f.seen & bit) return false;
                f.seen |= bit;
                f.field = static_cast<int>(i);
                f.next_key = static_cast<uint8_t>(i + 1 == n ? 0 : i + 1);
                return true;
            }
        }
        f.field = UNKNOWN;
        return keys_[frames_.size() - 1].insert(k);
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool EndArray(rapidjson::SizeType) { return close(); }

    // Whether the whole top-level value was read.
    bool done() const { return finished_; }

    // What the key sets of every level cost (KeySet::probes).
    uint64_t key_probes() const {
        uint64_t n = 0;
        for (const KeySet& k : keys_) n += k.probes();
        return n;
    }

private:
    static constexpr int UNKNOWN = -1;

    struct Frame {
        Kind kind;
        bool object;                // else an array
        Kind element = Kind::Skip;  // of a List
        int field = UNKNOWN;        // object form: the key whose value comes next
        uint32_t seen = 0;          // object form: the known keys given
        uint8_t next_key = 0;       // object form: where the search for a key starts
        size_t count = 0;           // array form: values so far
        void* record = nullptr;
    };

    static constexpr int DROP = -1;   // a value to check and drop
    static constexpr int WRONG = -2;  // no value may come here

    // The field of the record of f that the next value fills: the key just
    // given (object form) or the next place (array form); DROP for an
    // unknown key or anything inside a dropped value, WRONG past the last
    // place of an array form.
    static int next_field(Frame& f) {
        if (f.kind == Kind::Skip || f.kind == Kind::List || f.kind == Kind::Ident || f.kind == Kind::Time ||
            f.kind == Kind::Untold)
            return DROP;
        if (f.object) return std::exchange(f.field, UNKNOWN);
        const RecordShape rs = shape_of(f.kind);
        if (f.count >= rs.fields.size()) return WRONG;
        return static_cast<int>(f.count++);
    }

    bool scalar(const Scalar& v) {
        if (frames_.empty()) return false;  // the file must be an object (or its array form)
        Frame& f = frames_.back();
        if (f.kind == Kind::List) return false;  // a record must be an object or an array
        if (f.kind == Kind::Ident) {
            if (v.is != Scalar::Is::Uint || f.count >= 2) return false;
            auto& ident = **static_cast<std::optional<std::pair<uint64_t, uint64_t>>*>(f.record);
            (f.count++ == 0 ? ident.first : ident.second) = v.u;
            return true;
        }
        if (f.kind == Kind::Untold) {
            // [trashed, deletion date], both texts.
            if (v.is != Scalar::Is::String || f.count >= 2) return false;
            auto& untold = **static_cast<std::optional<Untold>*>(f.record);
            (f.count++ == 0 ? untold.trashed : untold.deletion_date).assign(v.s);
            return true;
        }
        if (f.kind == Kind::Time) {
            // [seconds, nanoseconds]: the seconds may be before 1970.
            auto& time = **static_cast<std::optional<sys::FileTime>*>(f.record);
            if (f.count == 0) {
                if (!put(&time.sec, Type::I64, v)) return false;
            } else if (f.count == 1 && v.is == Scalar::Is::Uint && v.u < 1'000'000'000) {
                time.nsec = static_cast<uint32_t>(v.u);
            } else {
                return false;
            }
            ++f.count;
            return true;
        }
        const int field = next_field(f);
        if (field == WRONG) return false;
        if (field == DROP) return true;
        return put(place(f, field), shape_of(f.kind).fields[static_cast<size_t>(field)].type, v);
    }

    // Stores a scalar of a key of type `type` at `target`.
    static bool put(void* target, Type type, const Scalar& v) {
        switch (type) {
            case Type::Text:
                if (v.is != Scalar::Is::String) return false;
                // Copied: the parser keeps its buffer for the next text.
                static_cast<std::string*>(target)->assign(v.s);
                return true;
            case Type::OptText: {
                auto& t = *static_cast<std::optional<std::string>*>(target);
                if (v.is == Scalar::Is::Null) {
                    t.reset();
                    return true;
                }
                if (v.is != Scalar::Is::String) return false;
                t.emplace(v.s);
                return true;
            }
            case Type::U64:
                if (v.is != Scalar::Is::Uint) return false;
                *static_cast<uint64_t*>(target) = v.u;
                return true;
            case Type::I64:
                if (v.is == Scalar::Is::Int) {
                    *static_cast<int64_t*>(target) = v.i;
                    return true;
                }
                if (v.is != Scalar::Is::Uint || v.u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                    return false;
                *static_cast<int64_t*>(target) = static_cast<int64_t>(v.u);
                return true;
            case Type::F64:
                switch (v.is) {
                    case Scalar::Is::Int: *static_cast<double*>(target) = static_cast<double>(v.i); return true;
                    case Scalar::Is::Uint: *static_cast<double*>(target) = static_cast<double>(v.u); return true;
                    case Scalar::Is::Float:
                        // Out of range: no duration is that long.
                        if (!std::isfinite(v.d)) return false;
                        *static_cast<double*>(target) = v.d;
                        return true;
                    default: return false;
                }
            case Type::Bool:
                if (v.is != Scalar::Is::Bool) return false;
                *static_cast<bool*>(target) = v.b;
                return true;
            case Type::Ident:
                if (v.is != Scalar::Is::Null) return false;
                static_cast<std::optional<std::pair<uint64_t, uint64_t>>*>(target)->reset();
                return true;
            case Type::Time:
                if (v.is != Scalar::Is::Null) return false;
                static_cast<std::optional<sys::FileTime>*>(target)->reset();
                return true;
            case Type::Untold:
                if (v.is != Scalar::Is::Null) return false;
                static_cast<std::optional<Untold>*>(target)->reset();
                return true;
            case Type::List: return false;  // only an array
        }
        return false;
    }

    // Where field `i` (its place in the key table) of the record of frame f
    // lives.
    static void* place(Frame& f, int i) {
        switch (f.kind) {
            case Kind::History: {
                auto& h = *static_cast<History*>(f.record);
                return i == 0 ? static_cast<void*>(&h.scans) : &h.receipts;
            }
            case Kind::Scan: {
                auto& s = *static_cast<ScanRecord*>(f.record);
                void* const at[] = {&s.at, &s.root, &s.alloc, &s.reclaim, &s.items, &s.seconds, &s.folders};
                static_assert(std::size(at) == std::size(SCAN_FIELDS));
                return at[i];
            }
            case Kind::Folder: {
                auto& r = *static_cast<FolderRecord*>(f.record);
                void* const at[] = {&r.path, &r.alloc, &r.reclaim};
                static_assert(std::size(at) == std::size(FOLDER_FIELDS));
                return at[i];
            }
            case Kind::Receipt: {
                auto& r = *static_cast<Receipt*>(f.record);
                void* const at[] = {&r.at, &r.title, &r.items};
                static_assert(std::size(at) == std::size(RECEIPT_FIELDS));
                return at[i];
            }
            case Kind::Item: {
                auto& r = *static_cast<ReceiptItem*>(f.record);
                void* const at[] = {&r.original, &r.trashed, &r.reclaim, &r.alloc,  &r.outcome,
                                    &r.rule,     &r.put_back, &r.ident,  &r.evicted, &r.birth,
                                    &r.deletion_date, &r.untold};
                static_assert(std::size(at) == std::size(ITEM_FIELDS));
                return at[i];
            }
            default: std::abort();  // lists, idents and dropped values hold no fields
        }
    }

    // A new record at the end of the list of frame f.
    static void* new_element(Frame& f) {
        switch (f.element) {
            case Kind::Scan: return &static_cast<std::vector<ScanRecord>*>(f.record)->emplace_back();
            case Kind::Folder: return &static_cast<std::vector<FolderRecord>*>(f.record)->emplace_back();
            case Kind::Receipt: return &static_cast<std::vector<Receipt>*>(f.record)->emplace_back();
            case Kind::Item: return &static_cast<std::vector<ReceiptItem>*>(f.record)->emplace_back();
            default: return nullptr;
        }
    }

    bool open(bool object) {
        if (frames_.size() >= MAX_JSON_DEPTH) return false;
        Frame next{Kind::Skip, object};
        if (frames_.empty()) {
            next.kind = Kind::History;
            next.record = &history_;
        } else if (frames_.back().kind == Kind::Skip) {
            // inside a dropped value
        } else if (frames_.back().kind == Kind::List) {
            next.kind = frames_.back().element;
            next.record = new_element(frames_.back());
        } else if (frames_.back().kind == Kind::Ident || frames_.back().kind == Kind::Time ||
                   frames_.back().kind == Kind::Untold) {
            return false;
        } else {
            Frame& f = frames_.back();
            const int field = next_field(f);
            if (field == WRONG) return false;
            if (field != DROP) {
                const FieldShape& shape = shape_of(f.kind).fields[static_cast<size_t>(field)];
                // Known keys hold arrays only: a list of records, an ident, a
                // time or where an untold move may have gone.
                if (object) return false;
                if (shape.type == Type::List) {
                    next.kind = Kind::List;
                    next.element = shape.element;
                    next.record = place(f, field);
                } else if (shape.type == Type::Ident) {
                    next.kind = Kind::Ident;
                    auto* ident = static_cast<std::optional<std::pair<uint64_t, uint64_t>>*>(place(f, field));
                    ident->emplace();
                    next.record = ident;
                } else if (shape.type == Type::Time) {
                    next.kind = Kind::Time;
                    auto* time = static_cast<std::optional<sys::FileTime>*>(place(f, field));
                    time->emplace();
                    next.record = time;
                } else if (shape.type == Type::Untold) {
                    next.kind = Kind::Untold;
                    auto* untold = static_cast<std::optional<Untold>*>(place(f, field));
                    untold->emplace();
                    next.record = untold;
                } else {
                    return false;
                }
            }
        }
        if (keys_.size() <= frames_.size()) keys_.emplace_back();
        if (object) keys_[frames_.size()].clear();
        frames_.push_back(next);
        return true;
    }

    bool close() {
        const Frame f = frames_.back();
        frames_.pop_back();
        switch (f.kind) {
            case Kind::Skip:
            case Kind::List: break;
            case Kind::Ident:
            case Kind::Time:
            case Kind::Untold:
                if (f.count != 2) return false;
                break;
            default: {
                const RecordShape rs = shape_of(f.kind);
                if (f.object) {
                    for (size_t i = 0; i < rs.fields.size(); ++i) {
                        if (rs.fields[i].required && !(f.seen & (uint32_t{1} << i))) return false;
                    }
                } else if (f.count < rs.min_values) {
                    return false;
                }
            }
        }
        if (frames_.empty()) finished_ = true;
        return true;
    }

    History& history_;
    std::vector<Frame> frames_;
    std::vector<KeySet> keys_;  // one per level, kept for the next object there
    bool finished_ = false;
};

// The parser's options: strings checked to be UTF-8, numbers handed over as
// text (see number_of). Nothing else: no comments, no trailing commas, no
// NaN, and nothing after the value but white space.
constexpr unsigned PARSE_FLAGS = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;

// Memory for the parser's own stack (a text or number being read). The
// library's allocator hands back null when memory runs out and then writes
// through it; this one fails the way every other allocation of the read
// does, so running out ends the read as before.
struct ParserMemory {
    static constexpr bool kNeedFree = true;
    void* Malloc(size_t size) {
        if (size == 0) return nullptr;
        void* p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void* Realloc(void* original, size_t, size_t size) {
        if (size == 0) {
            std::free(original);
            return nullptr;
        }
        void* p = std::realloc(original, size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void Free(void* p) { std::free(p); }
};

// A leading byte order mark is allowed (and skipped), as before.
constexpr std::string_view BOM = "\xEF\xBB\xBF";

// What the parser's stream interface asks for only when parsing in place,
// which these streams never do.
struct NoWriting {
    char* PutBegin() { std::abort(); }
    void Put(char) { std::abort(); }
    void Flush() { std::abort(); }
    size_t PutEnd(char*) { std::abort(); }
};

// A text in memory for the parser, ending at its last byte (the parser
// takes a NUL for the end, so the caller refuses texts holding one).
class Text : public NoWriting {
public:
    using Ch = char;
    explicit Text(std::string_view text) : at_(text.data()), first_(text.data()), last_(text.data() + text.size()) {
        if (text.starts_with(BOM)) at_ += BOM.size();
    }
    char Peek() const { return at_ == last_ ? '\0' : *at_; }
    char Take() { return at_ == last_ ? '\0' : *at_++; }
    size_t Tell() const { return static_cast<size_t>(at_ - first_); }

private:
    const char* at_;
    const char* first_;
    const char* last_;
};

// Reads a whole file piece by piece for the parser, so a large file never
// lies in memory at once. A failed read ends the input and is kept, as is
// a file that grows past the cap; a NUL byte (no JSON text holds one) ends
// the input too, which the parser then refuses.
class Pieces : public NoWriting {
public:
    using Ch = char;
    Pieces(int fd, size_t cap) : fd_(fd), cap_(cap), buf_(PIECE + 1) {
        at_ = last_ = first();
        *last_ = '\0';
        // A read may hand over fewer bytes than there are, down to one: the
        // first ones are gathered until there are enough to tell a mark.
        while (static_cast<size_t>(last_ - first()) < BOM.size() && more()) {
        }
        if (std::string_view(first(), static_cast<size_t>(last_ - first())).starts_with(BOM)) at_ += BOM.size();
        if (at_ == last_) fill();
    }

    // The byte in hand, a NUL past the end.
    char Peek() const { return *at_; }
    char Take() {
        const char c = *at_;
        if (at_ != last_ && ++at_ == last_) fill();
        return c;
    }
    size_t Tell() const { return before_ + static_cast<size_t>(at_ - first()); }

    std::optional<IoError> error;  // the read failed, or the file passed the cap
    bool nul = false;

private:
    static constexpr size_t PIECE = size_t{1} << 20;

    char* first() { return buf_.data(); }
    const char* first() const { return buf_.data(); }

    // The next piece in buf_, with a NUL after its last byte; none (at_ ==
    // last_ at a NUL) once the input has ended.
    void fill() {
        before_ += static_cast<size_t>(last_ - first());
        at_ = last_ = first();
        *last_ = '\0';
        more();
    }

    // Reads what follows into the room after last_, and puts a NUL after
    // it; false once the input has ended: at the end of the file, at a
    // failed read, at a NUL, or past the cap.
    bool more();

    int fd_;
    size_t cap_;
    std::vector<char> buf_;  // a piece and the NUL after it
    char* at_ = nullptr;
    char* last_ = nullptr;
    size_t before_ = 0;  // bytes of the pieces before this one
    size_t total_ = 0;   // bytes read
    bool ended_ = false;
};

bool Pieces::more() {
    if (ended_) return false;
    while (true) {
        const ssize_t n = ::read(fd_, last_, PIECE - static_cast<size_t>(last_ - first()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = IoError::last();
            ended_ = true;
            return false;
        }
        if (n == 0) {
            ended_ = true;
            return false;
        }
        total_ += static_cast<size_t>(n);
        if (total_ > cap_) {
            error = IoError::os(EFBIG);
            ended_ = true;
            return false;
        }
        size_t len = static_cast<size_t>(n);
        if (const void* z = std::memchr(last_, '\0', len)) {
            nul = ended_ = true;
            // The bytes before it still go to the parser, which then finds
            // the text cut short.
            len = static_cast<size_t>(static_cast<const char*>(z) - last_);
        }
        last_ += len;
        *last_ = '\0';
        return !ended_;
    }
}

// What a parse came to. Running out of memory says nothing about the file:
// the same file may read once there is memory again.
enum class Parsed : uint8_t { History, NotAHistory, OutOfMemory };

// Runs the parser over `input` into `h`: whether it read one valid history
// and nothing after it but white space.
template <class Input>
Parsed parse_into(History& h, Input& input) {
    try {
        // Inside: the parser allocates as it is made.
        Reader reader(h);
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, ParserMemory> parser;
        const rapidjson::ParseResult parsed = parser.Parse<PARSE_FLAGS>(input, reader);
        KEY_PROBES.fetch_add(reader.key_probes(), std::memory_order_relaxed);
        return !parsed.IsError() && reader.done() ? Parsed::History : Parsed::NotAHistory;
    } catch (const std::bad_alloc&) {
        return Parsed::OutOfMemory;
    } catch (const std::exception&) {
        return Parsed::NotAHistory;
    }
}

}  // namespace

namespace history_io {

Result<std::optional<History>> parse_text(std::string_view text) {
    // No JSON text holds a NUL byte; the parser would take one for the end of
    // the text and never look at what follows it.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    History h;
    Text input(text);
    switch (parse_into(h, input)) {
        case Parsed::History: return std::optional<History>(std::move(h));
        case Parsed::NotAHistory: return std::nullopt;
        case Parsed::OutOfMemory: break;
    }
    return fail_errno(ENOMEM);
}

Result<std::optional<History>> parse_file(int fd, size_t cap) {
    try {
        Pieces pieces(fd, cap);
        History h;
        const Parsed parsed = parse_into(h, pieces);
        if (pieces.error) return fail(*pieces.error);
        if (parsed == Parsed::OutOfMemory) return fail_errno(ENOMEM);
        if (parsed == Parsed::NotAHistory || pieces.nul) return std::nullopt;
        return std::optional<History>(std::move(h));
    } catch (const std::bad_alloc&) {  // the buffer for the pieces
        return fail_errno(ENOMEM);
    }
}

uint64_t key_probes() { return KEY_PROBES.load(std::memory_order_relaxed); }

}  // namespace history_io

std::optional<History> from_json(std::string_view text) {
    return history_io::parse_text(text).value_or(std::nullopt);
}

}  // namespace model
