/*
 * Reads a pcap recording back record by record, holding only the record in hand and a sparse time
 * index. open() and open_bytes() differ only in how they get a stdio stream; open_stream() then
 * checks the pcap header and the session record, and one scan finds the last readable offset,
 * fills the index and words how the recording ends. libpcap and this code share that one stream,
 * so its position is the reading position: next() and seek() both work by moving it.
 */
#include "src/recording/reader.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace recording {

namespace {

constexpr int64_t kSecond = 1'000'000'000;
// The latest start a session record may name: pcap's seconds are 32 bits.
constexpr int64_t kMaxStartNs = int64_t{0xFFFFFFFF} * kSecond;

// The classic pcap magic numbers, microseconds and nanoseconds, either byte order.
constexpr std::array<uint32_t, 4> kPcapMagics = {0xa1b2c3d4, 0xd4c3b2a1, 0xa1b23c4d, 0x4d3cb2a1};
constexpr uint32_t kPcapngMagic = 0x0a0d0d0a;

struct IndexEntry {
    int64_t offset;   // of the record in the file
    int64_t time_ns;  // its time since the start
};

enum class Step { Record, End, Bad };

}  // namespace

struct Reader::Impl {
    pcap_t* pcap = nullptr;  // owns the stream once open
    FILE* stream = nullptr;
    std::string program_version;
    Record session;
    int64_t first_offset = 0;
    int64_t end_offset = 0;  // past the last readable record
    uint64_t records = 0;
    int64_t last_time_ns = 0;
    bool closed = false;
    std::string problem;
    std::string ending;
    std::vector<IndexEntry> index;
    int64_t stride_ns = kSecond;

    // pcap_close() closes the stream as well, so closing both would close it twice; the second
    // branch serves an opening that failed before pcap took the stream.
    ~Impl() {
        if (pcap) {
            pcap_close(pcap);
        } else if (stream) {
            std::fclose(stream);
        }
    }

    int64_t tell() const { return static_cast<int64_t>(ftello(stream)); }
    // Seeking also clears the end-of-file mark that a scan to the end leaves on the stream;
    // without that, later reads could go on reporting the end.
    bool go_to(int64_t offset) { return fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0; }

    // The record at the current offset, with its times; `why` says what is
    // wrong when it is Bad.
    Step read(Record& out, std::string& why) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int rc = pcap_next_ex(pcap, &header, &data);
        if (rc == PCAP_ERROR_BREAK) return Step::End;
        if (rc != 1) {
            why = pcap_geterr(pcap);
            return Step::Bad;
        }
        // `data` is pcap's own buffer, good until the next read, and the record's spans and texts
        // point into it: whoever holds `out` must copy what should last.
        auto decoded = decode(std::span<const uint8_t>(data, header->caplen));
        if (!decoded) {
            why = decoded.error();
            return Step::Bad;
        }
        out = decoded.value();
        // In a nanosecond reading the second field holds nanoseconds, at
        // most 2^32 of them: no sum here overflows.
        out.utc_ns = static_cast<int64_t>(header->ts.tv_sec) * kSecond +
                     static_cast<int64_t>(header->ts.tv_usec);
        // With a start of 100 s, a record stamped 101.25 s gets 1'250'000'000, and one stamped 99
        // s gets a negative time.
        out.time_ns = out.utc_ns - session.start_utc_ns;
        return Step::Record;
    }

    // Takes a record only if it is at least stride_ns later than the last entry. Records whose
    // times go back are left out, so the times stay sorted and seek() can search them by halves.
    void add_to_index(int64_t offset, int64_t time_ns) {
        if (!index.empty() && time_ns - index.back().time_ns < stride_ns) return;
        if (index.size() == kMaxIndexEntries) {
            // Every other entry, twice as far apart.
            size_t kept = 0;
            // With entries at 0, 1, ... 65535 s the even ones stay and the stride becomes 2 s. The
            // last entry is then 65534 s, and a record at 65536 s lies 2 s past it and goes in.
            for (size_t i = 0; i < index.size(); i += 2) index[kept++] = index[i];
            index.resize(kept);
            stride_ns *= 2;
            if (time_ns - index.back().time_ns < stride_ns) return;
        }
        index.push_back({offset, time_ns});
    }

    // Reads every record once: checks them, counts them and indexes them.
    // A record that is not whole or not well formed ends what can be read.
    void scan() {
        Record r;
        std::string why;
        for (;;) {
            const int64_t offset = tell();
            const Step step = read(r, why);
            if (step == Step::End) {
                end_offset = offset;
                break;
            }
            if (step == Step::Record && r.type == RecordType::Session && records > 0) {
                why = "a second session record";
            } else if (step == Step::Record) {
                add_to_index(offset, r.time_ns);
                // The first time is taken as it is: it may be negative, and a maximum with the
                // initial 0 would hide that.
                last_time_ns = records == 0 ? r.time_ns : std::max(last_time_ns, r.time_ns);
                closed = r.type == RecordType::End;
                ++records;
                continue;
            }
            end_offset = offset;
            closed = false;
            problem = describe(offset, why);
            break;
        }
        note_ending();
    }

    // Tells a record cut short from a damaged one by the start of libpcap's error text, the only
    // sign of it that read() passes on.
    static std::string describe(int64_t offset, const std::string& why) {
        const std::string at = std::to_string(offset);
        if (why.starts_with("truncated dump file"))
            return "The recording ends in a record cut short at byte " + at +
                   " (the program stopped while recording); everything before it is read";
        return "The record at byte " + at + " is damaged (" + why +
               "); the records before it are read";
    }

    // The sentence for ending(), from what the scan found.
    void note_ending() {
        ending.clear();
        if (closed && problem.empty()) return;
        char last[48];
        std::snprintf(last, sizeof last, "%.3f s", static_cast<double>(last_time_ns) / 1e9);
        if (!problem.empty()) {
            ending = problem + "; the last whole record is at " + last;
        } else {
            ending = std::string(
                         "The recording ends without its end record, after its last record at ") +
                     last +
                     " (the program that made it stopped before it could close it); "
                     "everything in it is read";
        }
    }
};

Reader::Reader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because the header only declares Impl, and destroying a unique_ptr to it needs
// the whole type.
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

namespace {

base::Result<Reader, std::string> not_a_recording(const std::string& why) {
    return "Not a Nodeward recording: " + why;
}

}  // namespace

base::Result<Reader, std::string> Reader::open(const std::string& path) {
    FILE* stream = std::fopen(path.c_str(), "rbe");
    if (!stream) return "Cannot open " + path + ": " + std::strerror(errno);
    auto impl = std::make_unique<Impl>();
    // From here Impl owns the stream, so an early return of open_stream() closes it.
    impl->stream = stream;
    return open_stream(std::move(impl));
}

base::Result<Reader, std::string> Reader::open_bytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return not_a_recording("it is empty");
    // Read only: the bytes are never written through this stream.
    FILE* stream = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    if (!stream) return std::string("Cannot read the recording: ") + std::strerror(errno);
    auto impl = std::make_unique<Impl>();
    impl->stream = stream;
    return open_stream(std::move(impl));
}

base::Result<Reader, std::string> Reader::open_stream(std::unique_ptr<Impl> impl) {
    uint8_t head[4] = {};
    const size_t got = std::fread(head, 1, sizeof head, impl->stream);
    // A stream that cannot be read at all (a folder) says so here.
    if (got < sizeof head && std::ferror(impl->stream))
        return std::string("Cannot read the recording: ") + std::strerror(errno);
    if (got < sizeof head) return not_a_recording("it is shorter than a pcap file's header");
    // pcap reads its header from the current position, so the four bytes taken above must be given
    // back.
    std::rewind(impl->stream);
    // Built with the first byte lowest whatever the machine: d4 c3 b2 a1 in the file gives
    // 0xa1b2c3d4, and a1 b2 c3 d4 gives 0xd4c3b2a1.
    const uint32_t magic = uint32_t{head[0]} | uint32_t{head[1]} << 8 | uint32_t{head[2]} << 16 |
                           uint32_t{head[3]} << 24;
    if (magic == kPcapngMagic)
        return not_a_recording("it is a pcapng file (recordings are pcap files)");
    if (std::find(kPcapMagics.begin(), kPcapMagics.end(), magic) == kPcapMagics.end())
        return not_a_recording("it is not a pcap file");

    std::array<char, PCAP_ERRBUF_SIZE> error{};
    // Asking for nanoseconds makes libpcap scale microsecond files up, so read() can add the
    // second field without knowing which kind it has.
    impl->pcap = pcap_fopen_offline_with_tstamp_precision(impl->stream, PCAP_TSTAMP_PRECISION_NANO,
                                                          error.data());
    if (!impl->pcap) return not_a_recording(error.data());
    if (pcap_datalink(impl->pcap) != kLinkType)
        return not_a_recording("it is a capture of link type " +
                               std::to_string(pcap_datalink(impl->pcap)) + ", not " +
                               std::to_string(kLinkType) + " (USER0)");

    impl->first_offset = impl->tell();
    std::string why;
    Record first;
    // Times are reckoned from the session record's start: none before it.
    impl->session.start_utc_ns = 0;
    switch (impl->read(first, why)) {
        case Step::End: return not_a_recording("it holds no records");
        case Step::Bad:
            if (why.starts_with("truncated dump file"))
                return not_a_recording("it ends inside its first record");
            return not_a_recording("its first record is damaged (" + why + ")");
        case Step::Record: break;
    }
    if (first.type != RecordType::Session)
        return not_a_recording("its first record is not a session record");
    if (first.format_version == 0 || first.format_version > kFormatVersion)
        return "The recording is of format version " + std::to_string(first.format_version) +
               "; this program reads version " + std::to_string(kFormatVersion);
    if (first.start_utc_ns < 0 || first.start_utc_ns > kMaxStartNs)
        return not_a_recording("its session record names an impossible start time");
    // The text points into pcap's buffer, which the scan overwrites. The session views this copy
    // instead, and as Impl stays put on the heap, moving the Reader does not disturb it.
    impl->program_version.assign(first.program_version);
    first.program_version = impl->program_version;
    // Worked out again, because read() did it with a start of 0.
    first.time_ns = first.utc_ns - first.start_utc_ns;
    impl->session = first;

    // Back to the session record so that the scan counts and indexes it too; the same step after
    // the scan makes it the first record next() gives.
    if (!impl->go_to(impl->first_offset))
        return std::string("Cannot read the recording: ") + std::strerror(errno);
    impl->scan();
    if (!impl->go_to(impl->first_offset))
        return std::string("Cannot read the recording: ") + std::strerror(errno);
    return Reader(std::move(impl));
}

const Record& Reader::session() const { return impl_->session; }

// Compares the offset with end_offset before reading, so a bad record found by the scan is not
// read again and its message stands.
bool Reader::next(Record& out) {
    Impl& d = *impl_;
    const int64_t offset = d.tell();
    if (offset < 0 || offset >= d.end_offset) return false;
    std::string why;
    switch (d.read(out, why)) {
        case Step::Record: return true;
        case Step::End: break;
        case Step::Bad:
            // The file changed since it was opened.
            d.problem = Impl::describe(offset, why);
            d.closed = false;
            d.note_ending();
            break;
    }
    // Later calls stop here too. Index entries may now lie past this offset, which is why seek()
    // ends with the smaller of the two.
    d.end_offset = offset;
    return false;
}

// With entries at 0, 1.0 and 2.1 s, a seek to 1.5 s starts at the 1.0 s entry and reads no further
// than the 2.1 s one. It reads through pcap's buffer, so views from an earlier next() are gone
// afterwards.
void Reader::seek(int64_t time_ns) {
    Impl& d = *impl_;
    const auto after =
        std::upper_bound(d.index.begin(), d.index.end(), time_ns,
                         [](int64_t t, const IndexEntry& e) { return t < e.time_ns; });
    int64_t offset = d.first_offset;
    int64_t limit = d.end_offset;
    if (after != d.index.begin()) offset = std::prev(after)->offset;
    if (after != d.index.end()) limit = after->offset;
    // From the entry, on to the first record at or after the time; the next
    // entry's record is at or after it by the index's making.
    Record r;
    std::string why;
    d.go_to(offset);
    while (offset < limit) {
        if (d.read(r, why) != Step::Record || r.time_ns >= time_ns) break;
        // Moves on only past a record that is too early, so `offset` is left at the start of the
        // one wanted, which the reading itself has already passed.
        offset = d.tell();
    }
    d.go_to(std::min(offset, d.end_offset));
}

void Reader::rewind() { impl_->go_to(impl_->first_offset); }

uint64_t Reader::record_count() const { return impl_->records; }
int64_t Reader::last_time_ns() const { return impl_->last_time_ns; }
bool Reader::closed() const { return impl_->closed; }
const std::string& Reader::problem() const { return impl_->problem; }
const std::string& Reader::ending() const { return impl_->ending; }
size_t Reader::index_entries() const { return impl_->index.size(); }

}  // namespace recording
