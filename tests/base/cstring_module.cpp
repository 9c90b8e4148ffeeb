// A module that makes texts and hands them out, for the test that unloads it
// before it reads them.

#include "base/cstringt.h"

#if defined(_WIN32)
#  define CSTRING_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#  define CSTRING_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Moves into texts[0..2] the empty text, a text of one ASCII character and a longer one.
CSTRING_MODULE_EXPORT void MakeTexts(CStringW* texts) {
  texts[0] = CStringW();
  texts[1] = CStringW(L"F");
  texts[2] = CStringW(L"Hartmann");
}
