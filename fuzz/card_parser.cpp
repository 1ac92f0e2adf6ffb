// libFuzzer target: everything a card sends is outside input. The input is cut into
// notification-sized chunks (sizes taken from the input itself), fed to a StreamParser, and
// every packet goes through every reply parser. Invariants checked: no crash or sanitizer
// report, the parser never holds more than one frame plus the last chunk, parsers either
// succeed or raise FormatError, and a list never has more records than its body can hold.
//
// Build (clang 14's UBSan function check cannot compile coroutines, hence -fno-sanitize=function):
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVORELA_FUZZ=ON -DVORELA_BENCH=OFF \
//     "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function"
//   cmake --build build-fuzz --target fuzz_card_parser
//   build-fuzz/bin/fuzz_card_parser -max_len=140000 corpus/
#include "core/base/errors.h"
#include "core/card/protocol.h"

#include <cstdint>
#include <cstdlib>

using namespace vorela;

namespace {
void checkPacket(const Packet &p) {
    (void)p.type();
    (void)p.cmd();
    (void)parseFileEnd(p);
    (void)parseBattery(p);
    (void)parseText(p);
    try {
        const auto files = parseFileList(p);
        if (files.size() * frame::kListRecordMin > p.body().size())
            std::abort();
        for (const auto &f : files) {
            (void)f.stem();
            (void)f.toString();
            // Request payloads built from hostile names either frame or raise FormatError.
            Encoder e;
            try {
                (void)e.pack(cmdRequestFile(f.name, f.size));
            } catch (const FormatError &) {
            }
        }
    } catch (const FormatError &) {
    }
    try {
        (void)parseCapacity(p);
    } catch (const FormatError &) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StreamParser parser;
    size_t pos = 0;
    while (pos < size) {
        // One control byte picks the chunk length (1..256), like a notification.
        const size_t len = size_t(data[pos]) + 1;
        ++pos;
        const size_t take = std::min(len, size - pos);
        const auto packets = parser.feed(
            QByteArrayView(reinterpret_cast<const char *>(data + pos), qsizetype(take)));
        pos += take;
        if (parser.pending() > frame::kMaxFrame + 256)
            std::abort();
        for (const auto &p : packets) {
            if (p.data.size() > frame::kMaxPayload)
                std::abort();
            checkPacket(p);
        }
    }
    // Reply parsers straight on the raw input as a payload too.
    if (size <= size_t(frame::kMaxPayload))
        checkPacket(Packet{QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))});
    return 0;
}
