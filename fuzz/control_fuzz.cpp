// The control API's body and the state file, as arbitrary bytes: neither reader throws, a refused
// text gets an error that the API's error reply carries as JSON, and what is read writes back to a
// text that reads the same again.
#include <cstdint>
#include <string>

#include "control/controljson.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  SControlChange change;
  std::string error;
  if (ParseControlChange(text, change, error)) {
    const SControl control = Applied(SControl(), change);
    SControlChange again;
    FUZZ_CHECK(ParseControlChange(ControlJson(control), again, error));
    FUZZ_CHECK(Applied(SControl(), again) == control);
  } else {
    FUZZ_CHECK(!error.empty());
    SControlChange reply;
    std::string replyerror;
    // The error reply is JSON: not a change (it has "ok"), but no parse error either.
    FUZZ_CHECK(!ParseControlChange(ControlErrorJson(error), reply, replyerror));
    FUZZ_CHECK(replyerror.rfind("ok: ", 0) == 0);
  }

  SControl control;
  error.clear();
  if (ParseControlFile(text, control, error)) {
    SControl again;
    FUZZ_CHECK(ParseControlFile(ControlFileText(control), again, error));
    FUZZ_CHECK(again == control);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
