#pragma once
// An installable layer: a service that has one real implementation (the
// class itself, whose virtual operations call the system) and that a test
// replaces for as long as it needs, with a subclass that counts, fails on a
// countdown or answers from a table. The one form every test seam takes.
//
//   class TWaitLayer { public: virtual ~TWaitLayer(); virtual void Sleep(unsigned ms); };
//   TLayer<TWaitLayer>::Current().Sleep(50);      // production code
//   FakeWaits fake; TScopedLayer<TWaitLayer> use(fake);   // a test
//
// Layers are process-wide and meant for the main thread, like the programs.
#include <utility>

template <class T> class TLayer {
public:
  // The installed layer, else the real one.
  static T &Current() {
    T *installed = Slot();
    return installed != nullptr ? *installed : Real();
  }
  // Installs a layer (nullptr: the real one) and returns the one before.
  static T *Install(T *layer) { return std::exchange(Slot(), layer); }

private:
  static T *&Slot() {
    static T *slot = nullptr;
    return slot;
  }
  static T &Real() {
    static T real;
    return real;
  }
};

// Installs a layer for the length of a scope.
template <class T> class TScopedLayer {
public:
  explicit TScopedLayer(T &layer) : FPrevious(TLayer<T>::Install(&layer)) {}
  ~TScopedLayer() { TLayer<T>::Install(FPrevious); }
  TScopedLayer(const TScopedLayer &) = delete;
  TScopedLayer &operator=(const TScopedLayer &) = delete;

private:
  T *FPrevious;
};
