// In-memory decoding and encoding speed of each charset, without the file
// system, so a regression in a codec shows on its own: every build of the
// codecs the processor runs (portable, AVX2, AVX-512) side by side, named
// Decode/<charset>/<build>, Encode/<charset>/<build> and, for a charset
// with a quick check, Check/<charset>/<build>.
//
// The text is the benchmark corpus when it has been built (the first few MiB
// of it), otherwise a built-in sample of the same kind: manual-page markup,
// mostly ASCII, with Japanese prose and CRLF line ends. Set
// TEXTCONV_BENCH_CORPUS to use another UTF-8 file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/codec.h"
#include "codecs/vector_path.h"

namespace {

using textstream::detail::Codec;
using textstream::detail::DecodeState;
using textstream::detail::Encoder;
using textstream::detail::FindCodec;
using textstream::detail::Isa;

constexpr std::size_t kTextBytes = 4 << 20;
// The chunk size the stream encodes with, so the encoder runs as it does there.
constexpr std::size_t kChunkUnits = 1 << 16;

constexpr std::string_view kSample =
    ".TH SAMPLE 1 \"2024-05-01\" \"Text tools\" \"ユーザーコマンド\"\r\n"
    ".SH 名前\r\n"
    "sample \\- 日本語のテキストを別の文字コードに変換する\r\n"
    ".SH 書式\r\n"
    ".B sample\r\n"
    "[\\fIオプション\\fP] \\fI入力ファイル\\fP \\fI出力ファイル\\fP\r\n"
    ".SH 説明\r\n"
    ".B sample\r\n"
    "は、指定されたファイルを読み込み、文字コードを変換して書き出す。\r\n"
    "改行コードは変更しない。変換できない文字があった場合は、\r\n"
    "その位置（行と桁）を表示して終了する。\r\n"
    ".TP\r\n"
    ".BR \\-f \", \" \\-\\-from =\\fI文字コード\\fP\r\n"
    "入力の文字コードを指定する。既定値は UTF-8 である。\r\n"
    ".TP\r\n"
    ".BR \\-q \", \" \\-\\-quiet\r\n"
    "警告を表示しない。「全角」と『半角』の区別、記号（※・○△□）も保たれる。\r\n"
    ".SH 関連項目\r\n"
    ".BR iconv (1),\r\n"
    ".BR locale (7)\r\n";

std::filesystem::path CorpusPath() {
  if (const char* chosen = std::getenv("TEXTCONV_BENCH_CORPUS")) return chosen;
  std::filesystem::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) {
    cache = xdg;
  } else if (const char* home = std::getenv("HOME")) {
    cache = std::filesystem::path(home) / ".cache";
  }
  return cache / "japanese-text-converter-bench" / "corpus.utf-8.txt";
}

// About kTextBytes of UTF-8, ending after a line.
std::string LoadUtf8Text() {
  std::string text;
  if (std::ifstream corpus(CorpusPath(), std::ios::binary); corpus) {
    text.resize(kTextBytes);
    corpus.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(corpus.gcount()));
    text.resize(text.rfind('\n') +
                1);  // npos + 1 empties a file with no line end
  }
  if (text.empty()) {
    while (text.size() < kTextBytes) text += kSample;
  }
  return text;
}

std::u16string Decode(const Codec& codec, const std::string& bytes) {
  std::u16string text(bytes.size(), u'\0');
  DecodeState state;
  const auto result =
      codec.decode(reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size(), text.data(), state);
  if (result.error_offset)
    throw std::runtime_error("the sample text does not decode");
  text.resize(result.units);
  return text;
}

// Encodes chunk by chunk as the stream does; nullopt when a character has no
// code in the charset.
std::optional<std::string> Encode(const Codec& codec, std::u16string_view text,
                                  std::vector<unsigned char>& buffer) {
  const std::unique_ptr<Encoder> encoder = codec.make_encoder();
  std::string encoded;
  unsigned char* out = buffer.data() + encoder->Prefix(buffer.data());
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = std::min(text.size(), begin + kChunkUnits);
    if (end < text.size() && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF)
      --end;
    if (encoder->Encode(text.substr(begin, end - begin), out))
      return std::nullopt;
    encoded.append(reinterpret_cast<const char*>(buffer.data()),
                   static_cast<std::size_t>(out - buffer.data()));
    out = buffer.data();
    begin = end;
  }
  out += encoder->Finish(out);
  encoded.append(reinterpret_cast<const char*>(buffer.data()),
                 static_cast<std::size_t>(out - buffer.data()));
  return encoded;
}

std::vector<unsigned char> EncodeBuffer() {
  return std::vector<unsigned char>(Encoder::kMaxPrefixBytes +
                                    Encoder::kMaxBytesPerUnit * kChunkUnits +
                                    Encoder::kMaxFinishBytes);
}

struct Sample {
  std::u16string text;
  std::string encoded;  // in the benchmarked charset, without a byte-order mark
};

void BenchDecode(benchmark::State& state, const Codec* codec,
                 const Sample* sample) {
  std::u16string out(sample->encoded.size(), u'\0');
  const auto* in =
      reinterpret_cast<const unsigned char*>(sample->encoded.data());
  for (auto _ : state) {
    DecodeState decode_state;
    const auto result =
        codec->decode(in, sample->encoded.size(), out.data(), decode_state);
    benchmark::DoNotOptimize(result);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * sample->encoded.size()));
}

// The quick check the loader runs in place of decoding (vector builds only).
void BenchCheck(benchmark::State& state, const Codec* codec,
                const Sample* sample) {
  const auto* in =
      reinterpret_cast<const unsigned char*>(sample->encoded.data());
  for (auto _ : state) {
    DecodeState decode_state;
    std::size_t units = 0;
    benchmark::DoNotOptimize(
        codec->quick_check(in, sample->encoded.size(), decode_state, units));
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * sample->encoded.size()));
}

void BenchEncode(benchmark::State& state, const Codec* codec,
                 const Sample* sample) {
  std::vector<unsigned char> buffer = EncodeBuffer();
  for (auto _ : state) {
    const std::unique_ptr<Encoder> encoder = codec->make_encoder();
    std::u16string_view text = sample->text;
    while (!text.empty()) {
      std::size_t take = std::min(text.size(), kChunkUnits);
      if (take < text.size() && text[take - 1] >= 0xD800 &&
          text[take - 1] <= 0xDBFF)
        --take;
      unsigned char* out = buffer.data();
      benchmark::DoNotOptimize(encoder->Encode(text.substr(0, take), out));
      benchmark::ClobberMemory();
      text.remove_prefix(take);
    }
  }
  // Counted in the charset's bytes, as decoding is, so both read as file MB/s.
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * sample->encoded.size()));
}

constexpr std::u16string_view kCharsets[] = {u"euc-jp",    u"iso-2022-jp",
                                             u"shift_jis", u"unicodeFFFE",
                                             u"unicode",   u"utf-8"};

std::string Narrow(std::u16string_view ascii) {
  return std::string(ascii.begin(), ascii.end());
}

// Samples live until the process ends: the registered benchmarks point at them.
std::vector<Sample>& Samples() {
  static std::vector<Sample> samples;
  return samples;
}

const Codec* CodecIn(const Codec (&codecs)[textstream::detail::kCodecCount],
                     std::u16string_view name) {
  for (const Codec& codec : codecs) {
    if (codec.name == name) return &codec;
  }
  throw std::runtime_error("unknown charset " + Narrow(name));
}

struct Build {
  Isa isa;
  const Codec (&codecs)[textstream::detail::kCodecCount];
};

const Build kBuilds[] = {
    {Isa::kPortable, textstream::detail::portable::kCodecs},
    {Isa::kAvx2, textstream::detail::avx2::kCodecs},
    {Isa::kAvx512, textstream::detail::avx512::kCodecs},
};

void RegisterAll() {
  const Codec* utf8 = FindCodec(u"utf-8");
  const std::u16string text = Decode(*utf8, LoadUtf8Text());
  std::vector<unsigned char> buffer = EncodeBuffer();
  Samples().reserve(std::size(kCharsets));
  for (const std::u16string_view name : kCharsets) {
    const Codec* codec = FindCodec(name);
    if (codec == nullptr)
      throw std::runtime_error("unknown charset " + Narrow(name));
    std::optional<std::string> encoded = Encode(*codec, text, buffer);
    if (!encoded) {  // another corpus (TEXTCONV_BENCH_CORPUS) may not fit
      std::fprintf(stderr, "codec_bench: %s left out: the text does not fit\n",
                   Narrow(name).c_str());
      continue;
    }
    // The byte-order mark is the encoder's prefix; the decoders then read the
    // bare text, as they do the benchmark's input files.
    std::vector<unsigned char> prefix(Encoder::kMaxPrefixBytes);
    encoded->erase(0, codec->make_encoder()->Prefix(prefix.data()));
    const Sample& sample =
        Samples().emplace_back(Sample{text, std::move(*encoded)});
    for (const Build& build : kBuilds) {
      if (!textstream::detail::ProcessorRuns(build.isa)) continue;
      const Codec* built = CodecIn(build.codecs, name);
      const std::string suffix =
          Narrow(name) + "/" +
          std::string(textstream::detail::IsaName(build.isa));
      benchmark::RegisterBenchmark(("Decode/" + suffix).c_str(), BenchDecode,
                                   built, &sample)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Encode/" + suffix).c_str(), BenchEncode,
                                   built, &sample)
          ->Unit(benchmark::kMillisecond);
      if (built->quick_check != nullptr) {
        benchmark::RegisterBenchmark(("Check/" + suffix).c_str(), BenchCheck,
                                     built, &sample)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    RegisterAll();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "codec_bench: %s\n", e.what());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
