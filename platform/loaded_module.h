// loaded_module.h: a shared object loaded at run time (dlopen), unloaded
// when its owner goes. The console's report module is loaded per use this
// way, so a replaced module takes effect with the next request.
#pragma once

#include <dlfcn.h>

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
