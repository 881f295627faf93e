// SPDX-License-Identifier: GPL-2.0-or-later
// Building one trace line of a console operation: "<us> <Operation> <arguments> [-> <result>]".
// Only ever constructed when a trace is wanted, so that an untraced run formats nothing.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "console/machine/trace.h"

namespace gulborin {

class TraceLineBuilder {
 public:
  TraceLineBuilder(int64_t at_us, std::string_view operation) {
    line_ = std::to_string(at_us);
    line_ += ' ';
    line_ += operation;
  }
  TraceLineBuilder& Int(int64_t value) {
    line_ += ' ';
    line_ += std::to_string(value);
    return *this;
  }
  TraceLineBuilder& Flag(bool value) { return Int(value ? 1 : 0); }
  TraceLineBuilder& Word(std::string_view word) {
    line_ += ' ';
    line_ += word;
    return *this;
  }
  TraceLineBuilder& Text(std::string_view bytes) {
    line_ += ' ';
    AppendTraceText(line_, bytes);
    return *this;
  }
  TraceLineBuilder& Duration(double duration) {
    line_ += ' ';
    AppendDuration(line_, duration);
    return *this;
  }
  TraceLineBuilder& Jis(uint16_t jis) {
    line_ += ' ';
    AppendJisHex(line_, jis);
    return *this;
  }
  TraceLineBuilder& Result(std::string_view result) {
    line_ += " -> ";
    line_ += result;
    return *this;
  }
  TraceLineBuilder& TextResult(std::string_view bytes) {
    line_ += " -> ";
    AppendTraceText(line_, bytes);
    return *this;
  }
  void To(std::ostream& out) {
    line_ += '\n';
    out.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  }

 private:
  std::string line_;
};

// Writes an operation's trace line when there is a trace: `fill` adds the arguments and the
// result, so that an untraced run builds nothing.
template <typename Fill>
void TraceOperation(std::ostream* trace, int64_t at_us, std::string_view operation, Fill&& fill) {
  if (!trace) return;
  TraceLineBuilder line(at_us, operation);
  fill(line);
  line.To(*trace);
}
// An operation without arguments or result.
inline void TraceOperation(std::ostream* trace, int64_t at_us, std::string_view operation) {
  if (trace) TraceLineBuilder(at_us, operation).To(*trace);
}

}  // namespace gulborin
