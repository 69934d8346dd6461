// Included before every source of the page's build: what the C++ library of
// the browser build lacks.
#pragma once
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif
// Swapping two names in one step is not to be had: renameat2 fails with
// EINVAL, and the callers fall back to a plain rename.
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
int renameat2(int oldFolder, const char* oldName, int newFolder, const char* newName,
              unsigned flags);
#endif
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <memory>
#include <version>
#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
// As the standard's: the array's bytes are left as they are.
template <class T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t n) {
  return unique_ptr<T>(new remove_extent_t<T>[n]);
}
}  // namespace std
#endif
#endif
