#pragma once

// One shared instance per type for the whole process.
//
// GetInstance() is declared here and specialised once, in the library that owns
// T, so that every library of the process reaches
// the same instance. The instance is built on first use; building is thread-safe.
template <class T>
class CbSingleton {
 public:
  // The process-wide instance, created at the first call.
  static T& GetInstance();
};

// The owning library declares the specialisation in its header, with its export macro:
//   template <> LIB_API T& CbSingleton<T>::GetInstance();
// and defines it in one source file:
//   template <> T& CbSingleton<T>::GetInstance() { static T instance; return instance; }
