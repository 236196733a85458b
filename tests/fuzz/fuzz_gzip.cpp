// The gzip file interface behind Allegro's file functions: what it reads
// must equal the content of the file's first gzip stream, or the file itself
// when it does not begin as gzip does (any bytes: a damaged save, a plain
// file, a real gzip stream, one followed by junk or by another stream), read
// in pieces of every size with single characters, pushed-back characters,
// seeks and the size in between, with no error while content is still to
// come; and what it writes in pieces must read back through zlib unchanged.
#include <zlib.h>

#include <allegro5/allegro.h>

#include <string>
#include <vector>

#include "dax2/dax_file.h"
#include "dax2/dax_mptr.h"
#include "fuzz_support.h"

namespace {

// The whole uncompressed content as zlib reads it.
std::string zlibRead(const std::string& path) {
    std::string out;
    gzFile g = gzopen(path.c_str(), "rb");
    FUZZ_CHECK(g != nullptr, "zlib cannot open the file");
    char buf[4096];
    int got;
    while ((got = gzread(g, buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(got));
    gzclose(g);
    return out;
}

// The content of raw as the interface is to read it: the first gzip stream,
// inflated in one go, or raw itself. clean is false when the stream is
// damaged (a stream that is merely cut short is clean: it gives all it
// holds, and seeks in it work); the interface may then give less.
std::string firstStream(const std::string& raw, bool* clean) {
    *clean = true;
    if (raw.size() < 2 || raw[0] != '\x1f' || raw[1] != '\x8b') return raw;
    z_stream s{};
    FUZZ_CHECK(inflateInit2(&s, 15 + 16) == Z_OK, "inflateInit2");
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    s.avail_in = static_cast<uInt>(raw.size());
    std::string out;
    char buf[4096];
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof(buf);
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof(buf) - s.avail_out);
    }
    *clean = rc == Z_STREAM_END || (rc == Z_BUF_ERROR && s.avail_in == 0);
    inflateEnd(&s);
    return out;
}

std::string gzipped(const std::string& plain) {
    std::string path = fuzzTempDir() + "plain.gz";
    gzFile g = gzopen(path.c_str(), "wb");
    FUZZ_CHECK(g != nullptr, "zlib cannot write");
    if (!plain.empty()) gzwrite(g, plain.data(), static_cast<unsigned>(plain.size()));
    gzclose(g);
    std::string raw;
    ALLEGRO_FILE_mptr f(al_fopen(path.c_str(), "rb"));
    char buf[4096];
    size_t got;
    while ((got = al_fread(f.get(), buf, sizeof(buf))) > 0) raw.append(buf, got);
    return raw;
}

// Reads file through the interface in pieces the input chooses and checks
// every piece against the content it must give. Where a damaged stream
// gives less, the interface must say why.
void readBack(const std::string& path, const std::string& raw, FuzzInput& in) {
    bool clean = true;
    const std::string expect = firstStream(raw, &clean);
    ALLEGRO_FILE_mptr f(daxGzOpen(path.c_str(), "rb"));
    const auto stopsAtTheDamage = [&] { FUZZ_CHECK(!clean && al_ferror(f.get()) != 0, "short of the content"); };
    FUZZ_CHECK(f, "the interface cannot open what zlib opens");
    al_set_errno(0);
    FUZZ_CHECK(al_fsize(f.get()) == -1 && al_get_errno() != 0, "size must be unknown");
    size_t pos = 0;
    bool pushed = false;  // a pushed-back character not read again yet
    // A read has come back short: a stream cut short reports the cut only
    // then, so until then no error may be set (a seek back clears it).
    bool met_end = false;
    std::string buf;
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 5) {
            case 0: {
                const int c = al_fgetc(f.get());
                const int want = pos < expect.size() ? static_cast<unsigned char>(expect[pos]) : -1;
                if (c == -1 && want != -1) return stopsAtTheDamage();
                FUZZ_CHECK(c == want, "fgetc");
                if (c != -1) ++pos;
                met_end = met_end || c == -1;
                FUZZ_CHECK(met_end || al_ferror(f.get()) == 0, "an error before the content's end");
                pushed = false;
                break;
            }
            case 1: {
                const size_t n = static_cast<size_t>(in.range(0, 5000));
                buf.assign(n, '\0');
                const size_t got = al_fread(f.get(), buf.data(), n);
                const size_t want = std::min(n, expect.size() - pos);
                FUZZ_CHECK(buf.compare(0, got, expect, pos, got) == 0, "fread bytes");
                if (got < want) return stopsAtTheDamage();
                FUZZ_CHECK(got == want, "fread count");
                met_end = met_end || got < n;
                FUZZ_CHECK(met_end || al_ferror(f.get()) == 0, "an error before the content's end");
                pos += got;
                if (got > 0) pushed = false;
                break;
            }
            case 2:
                // A character pushed back is read again (one at a time:
                // Allegro's own push-back buffer holds only a few).
                if (pos > 0 && !pushed) {
                    const int c = static_cast<unsigned char>(expect[pos - 1]);
                    FUZZ_CHECK(al_fungetc(f.get(), c) == c, "fungetc");
                    --pos;
                    pushed = true;
                }
                break;
            case 3: {
                const int64_t to = in.range(0, static_cast<int64_t>(expect.size()) + 8);
                const bool ok = al_fseek(f.get(), to, ALLEGRO_SEEK_SET);
                // Past the end, or in a damaged stream, the position is
                // zlib's to judge: stop comparing there.
                if (!ok || to > static_cast<int64_t>(expect.size())) {
                    FUZZ_CHECK(!clean || to > static_cast<int64_t>(expect.size()), "seek inside the content");
                    return;
                }
                if (to < static_cast<int64_t>(pos)) met_end = false;
                pos = static_cast<size_t>(to);
                pushed = false;
                break;
            }
            default:
                FUZZ_CHECK(al_ftell(f.get()) == static_cast<int64_t>(pos), "ftell");
                break;
        }
    }
    // The rest in one piece.
    buf.assign(expect.size() - pos + 1, '\0');
    const size_t got = al_fread(f.get(), buf.data(), buf.size());
    FUZZ_CHECK(got <= expect.size() - pos && buf.compare(0, got, expect, pos, got) == 0, "rest");
    if (got < expect.size() - pos) return stopsAtTheDamage();
    FUZZ_CHECK(!clean || al_feof(f.get()), "eof at the end");
}

void writeBack(const std::string& content, FuzzInput& in) {
    const std::string path = fuzzTempDir() + "written.gz";
    {
        ALLEGRO_FILE_mptr f(daxGzOpen(path.c_str(), "wb"));
        FUZZ_CHECK(f, "cannot write a gzip file");
        size_t pos = 0;
        while (pos < content.size()) {
            const size_t n = std::min(content.size() - pos, static_cast<size_t>(in.range(1, 70000)));
            FUZZ_CHECK(al_fwrite(f.get(), content.data() + pos, n) == n, "fwrite");
            pos += n;
            if (in.flag()) FUZZ_CHECK(al_fflush(f.get()), "fflush");
        }
        FUZZ_CHECK(al_ftell(f.get()) == static_cast<int64_t>(content.size()), "ftell after writing");
        FUZZ_CHECK(al_fclose(f.detach()), "fclose");
    }
    FUZZ_CHECK(zlibRead(path) == content, "written content");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzInitFramework();
    FuzzInput in(data, size);
    const uint8_t mode = in.byte();
    // The content: the input's own bytes (raw, or gzipped first so that
    // real streams are read too), repeated to cross zlib's buffers.
    std::string content = in.bytes(4096);
    const int repeat = static_cast<int>(in.range(1, 40));
    std::string body;
    for (int i = 0; i < repeat; ++i) body += content;
    const std::string path = fuzzTempDir() + "input.bin";
    std::string raw;
    switch (mode % 3) {
        case 0: raw = body; break;
        case 1: {
            // A real stream, alone or followed by what a copy can leave
            // behind it or by another stream: the content is the body.
            raw = gzipped(body);
            static const char* const kJunk = "\x1f\x8b\x08junk\xff\x00tail";
            switch ((mode / 3) % 4) {
                case 1: raw += std::string(kJunk, 12); break;
                case 2: raw += std::string(4096, '\0'); break;
                case 3: raw += gzipped(content + "more"); break;
                default: break;
            }
            bool clean = false;
            FUZZ_CHECK(firstStream(raw, &clean) == body && clean, "the first stream");
            break;
        }
        default: writeBack(body, in); return 0;
    }
    fuzzWriteFile("input.bin", raw);
    readBack(path, raw, in);
    return 0;
}
