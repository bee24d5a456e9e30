#pragma once
// An ordered list of objects that owns them, with a current position: the
// list behind the INI file's sections and records.
//
//   TssList<TssIniRec> records;
//   records.Add(std::make_unique<TssIniRec>("a", "1", ""));
//   for (TssIniRec *r = records.First(); r != nullptr; r = records.Next()) ...
//   std::unique_ptr<TssIniRec> taken = records.Extract(item);  // unlinked, not freed
//
// Deleting or removing an item frees it. A list made with a comparison
// function keeps its order: Add inserts before the first item that compares
// greater.
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

template <class T> class TssListIterator;

template <class T> class TssList {
public:
  // Negative when the first item goes before the second.
  using TCompare = std::function<int(const T &, const T &)>;

  TssList() = default;
  explicit TssList(TCompare compare) : FCompare(std::move(compare)) {}
  TssList(const TssList &) = delete;
  TssList &operator=(const TssList &) = delete;

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  // The item at the index; std::out_of_range beyond the end.
  T *GetItem(size_t index) const { return FItems.at(index).get(); }
  T *operator[](size_t index) const { return GetItem(index); }

  // Frees every item.
  void Clear() {
    FItems.clear();
    FCurrent = kNone;
  }
  // Appends the item, or in a list with a comparison function inserts it
  // before the first item that compares greater. Returns the item.
  T *Add(std::unique_ptr<T> item) {
    T *raw = item.get();
    size_t at = FItems.size();
    if (FCompare) {
      for (size_t i = 0; i < FItems.size(); ++i)
        if (FCompare(*FItems[i], *raw) > 0) {
          at = i;
          break;
        }
    }
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return raw;
  }
  // Inserts the item at the index (the count appends).
  T *Insert(size_t index, std::unique_ptr<T> item) {
    if (index > FItems.size()) throw std::out_of_range("TssList::Insert");
    T *raw = item.get();
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return raw;
  }
  // Frees the item at the index.
  void Delete(size_t index) { Extract(index); }
  // Frees the item; nothing when it is not in the list.
  void Remove(const T *item) {
    const std::ptrdiff_t index = IndexOf(item);
    if (index >= 0) Delete(static_cast<size_t>(index));
  }
  // Unlinks the item at the index without freeing it.
  std::unique_ptr<T> Extract(size_t index) {
    if (index >= FItems.size()) throw std::out_of_range("TssList::Extract");
    std::unique_ptr<T> item = std::move(FItems[index]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
    if (FCurrent != kNone && FCurrent >= index) FCurrent = FCurrent == index ? kNone : FCurrent - 1;
    return item;
  }
  // Unlinks the item without freeing it; null when it is not in the list.
  std::unique_ptr<T> Extract(const T *item) {
    const std::ptrdiff_t index = IndexOf(item);
    return index >= 0 ? Extract(static_cast<size_t>(index)) : nullptr;
  }
  // The item's position from 0, -1 when absent.
  std::ptrdiff_t IndexOf(const T *item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == item) return static_cast<std::ptrdiff_t>(i);
    return -1;
  }
  void Exchange(size_t a, size_t b) { std::swap(FItems.at(a), FItems.at(b)); }
  // The item at `from` ends up at `to`; the items between shift by one.
  void Move(size_t from, size_t to) {
    if (from >= FItems.size() || to >= FItems.size()) throw std::out_of_range("TssList::Move");
    if (from == to) return;
    std::unique_ptr<T> item = std::move(FItems[from]);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(from));
    FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  }

  // The current position moves; each gives the item there, or null past
  // either end.
  T *First() { return MoveTo(0); }
  T *Last() { return FItems.empty() ? MoveTo(kNone) : MoveTo(FItems.size() - 1); }
  T *Next() { return FCurrent == kNone ? nullptr : MoveTo(FCurrent + 1); }
  T *Prev() { return FCurrent == kNone || FCurrent == 0 ? MoveTo(kNone) : MoveTo(FCurrent - 1); }

  TssListIterator<T> CreateIterator() const { return TssListIterator<T>(*this); }

private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  T *MoveTo(size_t index) {
    FCurrent = index < FItems.size() ? index : kNone;
    return FCurrent == kNone ? nullptr : FItems[FCurrent].get();
  }

  std::vector<std::unique_ptr<T>> FItems;
  TCompare FCompare;
  size_t FCurrent = kNone;
};

// Walks a list from its head, leaving the list's own position alone.
template <class T> class TssListIterator {
public:
  explicit TssListIterator(const TssList<T> &list) : FList(list) {}
  bool HasNext() const { return FNext < FList.Count(); }
  T *Next() { return HasNext() ? FList.GetItem(FNext++) : nullptr; }
  bool hasPrev() const { return FNext > 1; }
  T *Prev() {
    if (!hasPrev()) return nullptr;
    --FNext;
    return FList.GetItem(FNext - 1);
  }
  T *First() {
    FNext = 0;
    return Next();
  }
  T *Last() {
    FNext = FList.Count();
    return FNext > 0 ? FList.GetItem(FNext - 1) : nullptr;
  }

private:
  const TssList<T> &FList;
  size_t FNext = 0;
};
