/*
 * Turns the results of conversions into text for messages and writes that text to standard error.
 * The clause functions return plain strings with no program name, file name or line end. Line adds
 * those three when a notice is printed, so a clause can be joined to others or given a note first.
 * An empty clause means there is nothing to say. Nothing is kept between calls, and both error
 * printers and Print end in PrintToStandardError, which orders the text after standard output.
 */
#include "notices.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace textconv {
namespace {

// A sentence as a clause after "FILE: ".
std::string AsClause(std::string_view sentence) {
  std::string shaped(sentence);
  // A capital followed by another capital is taken for an acronym and kept: "Cannot read." becomes
  // "cannot read", while "UTF-8 text" stays as it is. The range test is plain ASCII, so the locale
  // has no say.
  if (!shaped.empty() && shaped.front() >= 'A' && shaped.front() <= 'Z' &&
      (shaped.size() == 1 || !(shaped[1] >= 'A' && shaped[1] <= 'Z')))
    shaped.front() = static_cast<char>(shaped.front() - 'A' + 'a');
  if (shaped.ends_with('.')) shaped.pop_back();
  return shaped;
}

// Zero takes the plural, as in "0 characters".
std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

const char* UnmappableDone(textstream::Unmappable unmappable) {
  switch (unmappable) {
    case textstream::Unmappable::kSkip:
      return " left out";
    case textstream::Unmappable::kHtml:
      return " escaped";
    case textstream::Unmappable::kTranslit:
      return " transliterated";
    default:
      return " replaced";
  }
}

const char* MalformedDone(textstream::Malformed malformed) {
  return malformed == textstream::Malformed::kSkip ? " left out" : " replaced";
}

std::string CodePointText(char32_t code) {
  // The longest result is "U+" with eight hex digits and the terminator, 11 bytes, so nothing is
  // cut. Four digits are the least shown: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
  return text;
}

// "2 encoded words left as they stood (malformed, or in a charset not
// read)", after what was lost, when -m met such words.
std::string WordsLeftNote(std::uint64_t count, bool after_losses) {
  if (count == 0) return "";
  return std::string(after_losses ? "; " : "") +
         Counted(count, "encoded word", "encoded words") +
         (count == 1 ? " left as it stood" : " left as they stood") +
         " (malformed, or in a charset not read)";
}

std::string UserName(uid_t uid) {
  // The entry belongs to the C library and a later lookup may overwrite it, so the name is copied
  // into the returned string at once. An id with no entry is shown as its number.
  const passwd* user = ::getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* found = ::getgrgid(gid);
  return found != nullptr ? found->gr_name : std::to_string(gid);
}

std::string HexBytes(std::string_view bytes) {
  std::string shown;
  char cell[4];
  // Unsigned bytes keep 0x80 and above from being sign-extended to eight digits, which would not
  // fit the cell of a space, two digits and a terminator.
  for (const unsigned char byte : bytes) {
    std::snprintf(cell, sizeof cell, "%s%02X", shown.empty() ? "" : " ", byte);
    shown += cell;
  }
  return shown;
}

std::string Line(const Notice& notice) {
  return "textconv: " + notice.file + ": " + notice.text + "\n";
}

}  // namespace

std::string Reason(const textstream::Status& status) {
  return AsClause(status.reason());
}

// The error number comes by value, so building the string cannot change it even where the caller
// passed errno.
std::string SystemReason(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

std::string SentNote(std::uint64_t bytes, std::string_view shown_output) {
  return " (" + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") +
         " had already been written to " + std::string(shown_output) + ")";
}

std::string LossClause(const textstream::ConversionReport& report,
                       const textstream::ConversionOptions& options) {
  if (report.unmappable + report.malformed == 0)
    return WordsLeftNote(report.encoded_words_left, false);
  std::string line;
  // Transliteration replaces what has no look-alike: "2 characters
  // transliterated and 1 replaced", or "..., 1 replaced and" what was
  // malformed.
  const std::uint64_t done = report.unmappable - report.unmappable_replaced;
  if (done > 0)
    line = Counted(done, "character", "characters") +
           UnmappableDone(options.unmappable);
  // With 3 unmappable, 1 of them replaced, and 1 malformed, done is 2 and the line reads "2
  // characters transliterated, 1 replaced and 1 malformed sequence replaced". The subtraction is
  // unsigned, so the replaced count must never exceed the unmappable one.
  if (const std::uint64_t replaced = report.unmappable_replaced) {
    if (done > 0)
      line += (report.malformed > 0 ? ", " : " and ") +
              std::to_string(replaced) + " replaced";
    else
      line = Counted(replaced, "character", "characters") + " replaced";
  }
  if (report.malformed > 0) {
    if (!line.empty()) line += " and ";
    line +=
        Counted(report.malformed, "malformed sequence", "malformed sequences") +
        MalformedDone(options.malformed);
  }
  // A single loss is itself the place given, so "the first" appears only from two losses on.
  const bool one = report.unmappable + report.malformed == 1;
  line += one ? ", " : ", the first ";
  const textstream::FirstLoss first =
      report.first_loss.value_or(textstream::FirstLoss{});
  if (first.malformed) {
    line += "at byte offset " + std::to_string(first.byte_offset);
  } else {
    line += CodePointText(first.code_point) + " at line " +
            std::to_string(first.line) + ", column " +
            std::to_string(first.column);
  }
  return line + WordsLeftNote(report.encoded_words_left, true);
}

std::string OwnershipClause(const textstream::ConversionReport& report,
                            const std::string& native_output) {
  if (!report.owner_not_kept && !report.group_not_kept) return "";
  struct stat now {};
  // stat follows a symbolic link, so the owner named is that of the file it leads to. If the file
  // cannot be examined, the clause is dropped.
  if (::stat(native_output.c_str(), &now) != 0) return "";
  if (report.owner_not_kept && report.group_not_kept) {
    return "its owner and group could not be kept: it now belongs to " +
           UserName(now.st_uid) + ":" + GroupName(now.st_gid);
  }
  if (report.owner_not_kept)
    return "its owner could not be kept: it now belongs to " +
           UserName(now.st_uid);
  return "its group could not be kept: it is now in group " +
         GroupName(now.st_gid);
}

std::string UndecidedClause(std::string_view reason, bool naming_helps) {
  return "cannot tell the charset (" + std::string(reason) +
         (naming_helps ? "); name it with -f" : ")");
}

std::string NotAsciiClause(const NotAsciiFound& found) {
  // The shift counts whole mebibytes and drops the rest: 3,145,728 bytes give 3.
  std::string what = "cannot tell the charset: the first " +
                     std::to_string(found.ascii_prefix >> 20) +
                     " MiB are ASCII, but byte offset " +
                     std::to_string(found.offset);
  what += found.escape ? " starts an ISO-2022-JP escape" : " is not";
  what += " (bytes " + HexBytes(found.bytes) + ")";
  if (!found.reads_as.empty()) what += ", which reads as " + found.reads_as;
  return what + "; name it with -f";
}

namespace {

// Each message in one write to standard error, after what standard output
// holds so far, through stdio: <iostream>'s static object would build its
// streams and the classic locale at every start.
void PrintToStandardError(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace

void Print(const Notices& notices) {
  // With no notices, standard output is not flushed either.
  if (notices.empty()) return;
  std::string lines;
  for (const Notice& notice : notices) lines += Line(notice);
  PrintToStandardError(lines);
}

void PrintError(std::string_view what) {
  PrintToStandardError("textconv: " + std::string(what) + "\n");
}

void PrintUsageError(const UsageError& error) {
  PrintToStandardError(std::string("textconv: ") + error.what() +
                       "\nTry 'textconv --help' for more information.\n");
}

}  // namespace textconv
