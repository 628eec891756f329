// The outcome of an operation of this layer: success, or the call that failed
// with the errno it left. The caller decides what to print; this layer never
// writes to the console.
#pragma once

namespace fileio {

class Result {
 public:
  // Success.
  Result() = default;
  // A failure of `call` (a text that lives for the whole run: "open",
  // "write", "rename", ...) with the errno `error` (0 when none applies).
  Result(const char* call, int error) : call_(call), error_(error) {}

  bool ok() const { return call_ == nullptr; }
  // The failing call ("" on success) and its errno (0 on success).
  const char* call() const { return call_ ? call_ : ""; }
  int error() const { return error_; }

 private:
  const char* call_ = nullptr;
  int error_ = 0;
};

// A failure of `call` with the errno the call has just left.
Result FailureOf(const char* call);

}  // namespace fileio
