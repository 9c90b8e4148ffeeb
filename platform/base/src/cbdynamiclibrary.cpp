/*
 * Destruction unloads a library still open, ignoring whether Close succeeds.
 */
#include "base/cbdynamiclibrary.h"

CbDynamicLibrary::~CbDynamicLibrary() { Close(); }
