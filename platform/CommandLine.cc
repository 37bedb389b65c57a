// CommandLine.cc: getopt_long over a table of options.
#include "platform/CommandLine.h"

#include <getopt.h>

#include <cstring>

namespace platform {
namespace {

// getopt_long gives long-only options a code of ours above every char.
constexpr int kLongOnly = 256;
constexpr int kHelpCode = kLongOnly - 1;

int CodeOf(const OptionRow& row, std::size_t index) {
  return row.short_name != 0 ? static_cast<unsigned char>(row.short_name)
                             : kLongOnly + static_cast<int>(index);
}

const OptionRow* RowOf(const std::vector<OptionRow>& rows, int code) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (CodeOf(rows[i], i) == code) return &rows[i];
  }
  return nullptr;
}

// The option as the user wrote it, for an error text: "--name" of a long
// option (without "=value"), "-x" of a short one.
std::string Written(const char* argument, int short_code) {
  if (argument != nullptr && std::strncmp(argument, "--", 2) == 0) {
    std::string text(argument);
    std::size_t equals = text.find('=');
    return equals == std::string::npos ? text : text.substr(0, equals);
  }
  if (short_code > 0 && short_code < kHelpCode)
    return std::string("-") + static_cast<char>(short_code);
  return argument != nullptr ? argument : "?";
}

// getopt_long takes a unique start of a long name for the name; a start
// that several names share is refused, and the error lists them.
std::string UnknownOption(const std::vector<OptionRow>& rows, const std::string& written) {
  std::string candidates;
  if (written.size() > 2 && written.compare(0, 2, "--") == 0) {
    std::string start = written.substr(2);
    for (const OptionRow& s : rows) {
      if (std::strncmp(s.name, start.c_str(), start.size()) != 0) continue;
      if (!candidates.empty()) candidates += ", ";
      candidates += "--" + std::string(s.name);
    }
  }
  if (candidates.find(',') != std::string::npos)
    return "ambiguous option " + written + " (" + candidates + ")";
  return "unknown option " + written;
}

}  // namespace

bool CommandLine::Has(const std::string& name) const {
  for (const auto& option : options) {
    if (option.first == name) return true;
  }
  return false;
}

std::string CommandLine::Get(const std::string& name, const std::string& fallback) const {
  std::string value = fallback;
  for (const auto& option : options) {
    if (option.first == name) value = option.second;
  }
  return value;
}

CommandLine ParseCommandLine(int argc, char* const* argv, int first,
                             const std::vector<OptionRow>& rows) {
  CommandLine out;
  // getopt permutes the vector it is given; it works on a copy, led by the
  // program name, so that the caller's argv keeps its order.
  std::vector<char*> args;
  args.push_back(argc > 0 ? argv[0] : const_cast<char*>("program"));
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);

  std::string shorts = ":h";  // ':' first: a missing value is told apart from an unknown option
  std::vector<option> longs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& s = rows[i];
    int has_value = s.value_name != nullptr ? required_argument : no_argument;
    longs.push_back({s.name, has_value, nullptr, CodeOf(s, i)});
    if (s.short_name != 0) {
      shorts += s.short_name;
      if (has_value == required_argument) shorts += ':';
    }
  }
  longs.push_back({"help", no_argument, nullptr, kHelpCode});
  longs.push_back({nullptr, 0, nullptr, 0});

  int count = static_cast<int>(args.size()) - 1;
  optind = 0;  // 0 makes glibc start afresh, also after an earlier parse
  opterr = 0;
  for (;;) {
    int longIndex = -1;
    int code = getopt_long(count, args.data(), shorts.c_str(), longs.data(), &longIndex);
    if (code == -1) break;
    const char* argument = optind - 1 < count ? args[optind - 1] : nullptr;
    if (code == 'h' || code == kHelpCode) {
      out.help = true;
      continue;
    }
    if (code == '?') {
      const OptionRow* flag = optopt != 0 ? RowOf(rows, optopt) : nullptr;
      if (flag != nullptr) {
        out.error = "option --" + std::string(flag->name) + " takes no value";
      } else {
        out.error = UnknownOption(rows, Written(argument, optopt));
      }
      return out;
    }
    if (code == ':') {
      const OptionRow* row = RowOf(rows, optopt);
      out.error = "option " +
                  (row != nullptr ? "--" + std::string(row->name) : Written(argument, optopt)) +
                  " needs a value";
      return out;
    }
    const OptionRow* row = RowOf(rows, code);
    if (row == nullptr) continue;  // cannot happen: every code comes from the table
    out.options.emplace_back(row->name, optarg != nullptr ? optarg : "");
  }
  for (int i = optind; i < count; ++i) out.operands.emplace_back(args[i]);
  return out;
}

std::string OptionHelp(const std::vector<OptionRow>& rows) {
  std::string text;
  for (const OptionRow& s : rows) {
    std::string left = "  ";
    left += s.short_name != 0 ? std::string("-") + s.short_name + ", " : "    ";
    left += "--";
    left += s.name;
    if (s.value_name != nullptr) {
      left += "=";
      left += s.value_name;
    }
    if (left.size() < 30)
      left.resize(30, ' ');
    else
      left += "  ";
    text += left + s.help + "\n";
  }
  return text;
}

}  // namespace platform
