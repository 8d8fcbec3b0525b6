// An environment variable set for a test, as the program reads its settings (DosScanEnv).
#ifndef QUANDREL_TESTS_PROGRAM_SCOPED_VARIABLE_H
#define QUANDREL_TESTS_PROGRAM_SCOPED_VARIABLE_H

#include <cstdlib>
#include <string>

namespace testing_program {

// Sets an environment variable (value null: unsets it) for the lifetime of the object.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(had_ ? old_.c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace testing_program

#endif  // QUANDREL_TESTS_PROGRAM_SCOPED_VARIABLE_H
