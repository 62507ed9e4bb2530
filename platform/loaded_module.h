// loaded_module.h: a shared object loaded at run time (dlopen), unloaded
// when its owner goes. The console's report module is loaded per use this
// way, so a replaced module takes effect with the next request.
#pragma once

#include <dlfcn.h>

#include <initializer_list>

class LoadedModule {
 public:
  explicit LoadedModule(void* handle) : handle_(handle) {}
  ~LoadedModule() {
    if (handle_) dlclose(handle_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  void* get() const { return handle_; }
  // The entry point `name`, or nullptr when the module lacks it.
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name));
  }

 private:
  void* handle_;
};

namespace platform {

// A system library opened on first use and kept for the process (its
// objects and callbacks outlive any one call): the first of `names` that
// loads. Null, said once on stderr (the web server keeps a program's
// stderr), when none does.
void* OpenKeptLibrary(std::initializer_list<const char*> names);

// Sets `fn` to the entry `name` of `handle`; false, said on stderr, when
// the library lacks it.
void ReportMissingEntry(const char* name);
template <typename Fn>
bool FindEntry(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  if (!fn) ReportMissingEntry(name);
  return fn != nullptr;
}

}  // namespace platform
