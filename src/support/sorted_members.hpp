#pragma once

// The member container of a JsonValue object: one array of (key, value) pairs
// sorted by key in ascending byte order, keys unique. An object costs one
// allocation instead of one per member, copying and freeing it are a few
// passes over one block, and members sit next to each other for lookups.
//
// It has the std::map interface that JsonValue and our code use (find,
// count, contains, emplace, try_emplace, insert_or_assign, operator[], at,
// erase, iteration in key order). Unlike std::map, inserting or erasing a
// member moves the members after it: references and iterators into an
// object do not survive a change of its members. Building a large object
// member by member in an order other than ascending costs a move of the
// later members per insertion; build it from a whole list instead
// (from_unsorted).

#include <algorithm>
#include <compare>
#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace support::json {

template <class Key, class T, class Compare = std::less<>, class Allocator = std::allocator<std::pair<const Key, T>>>
class SortedMembers {
 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = std::pair<Key, T>;
  using key_compare = Compare;
  using Storage = std::vector<value_type>;
  using size_type = typename Storage::size_type;
  using difference_type = typename Storage::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using iterator = typename Storage::iterator;
  using const_iterator = typename Storage::const_iterator;
  using reverse_iterator = typename Storage::reverse_iterator;
  using const_reverse_iterator = typename Storage::const_reverse_iterator;

  SortedMembers() = default;
  explicit SortedMembers(const Allocator& /*unused*/) {}
  // As std::map: of equal keys the first one given stays.
  template <std::input_iterator It>
  SortedMembers(It first, It last) {
    insert(first, last);
  }
  SortedMembers(std::initializer_list<value_type> members) : SortedMembers(members.begin(), members.end()) {}

  // Members in any order; of equal keys the last one given stays.
  static SortedMembers from_unsorted(Storage members) {
    SortedMembers out;
    const auto less_key = [](const value_type& a, const value_type& b) { return Compare{}(a.first, b.first); };
    if (!std::is_sorted(members.begin(), members.end(), less_key)) {
      std::stable_sort(members.begin(), members.end(), less_key);
    }
    // Keep the last of each run of equal keys.
    auto kept = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
      const auto next = std::next(it);
      if (next != members.end() && !Compare{}(it->first, next->first)) continue;
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
    members.erase(kept, members.end());
    out.members_ = std::move(members);
    return out;
  }

  // ---- iteration and size ----

  iterator begin() noexcept { return members_.begin(); }
  const_iterator begin() const noexcept { return members_.begin(); }
  const_iterator cbegin() const noexcept { return members_.cbegin(); }
  iterator end() noexcept { return members_.end(); }
  const_iterator end() const noexcept { return members_.end(); }
  const_iterator cend() const noexcept { return members_.cend(); }
  reverse_iterator rbegin() noexcept { return members_.rbegin(); }
  const_reverse_iterator rbegin() const noexcept { return members_.rbegin(); }
  reverse_iterator rend() noexcept { return members_.rend(); }
  const_reverse_iterator rend() const noexcept { return members_.rend(); }

  bool empty() const noexcept { return members_.empty(); }
  size_type size() const noexcept { return members_.size(); }
  size_type max_size() const noexcept { return members_.max_size(); }
  void clear() noexcept { members_.clear(); }
  void reserve(size_type count) { members_.reserve(count); }
  void swap(SortedMembers& other) noexcept { members_.swap(other.members_); }
  key_compare key_comp() const { return Compare{}; }

  // ---- lookup ----

  template <class K>
  iterator lower_bound(const K& key) {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const value_type& member, const K& k) { return Compare{}(member.first, k); });
  }
  template <class K>
  const_iterator lower_bound(const K& key) const {
    return std::lower_bound(members_.begin(), members_.end(), key,
                            [](const value_type& member, const K& k) { return Compare{}(member.first, k); });
  }
  template <class K>
  iterator upper_bound(const K& key) {
    const auto it = lower_bound(key);
    return it != end() && !Compare{}(key, it->first) ? std::next(it) : it;
  }
  template <class K>
  const_iterator upper_bound(const K& key) const {
    const auto it = lower_bound(key);
    return it != end() && !Compare{}(key, it->first) ? std::next(it) : it;
  }

  template <class K>
  iterator find(const K& key) {
    const auto it = lower_bound(key);
    return it != end() && !Compare{}(key, it->first) ? it : end();
  }
  template <class K>
  const_iterator find(const K& key) const {
    const auto it = lower_bound(key);
    return it != end() && !Compare{}(key, it->first) ? it : end();
  }
  template <class K>
  size_type count(const K& key) const {
    return find(key) != end() ? 1 : 0;
  }
  template <class K>
  bool contains(const K& key) const {
    return find(key) != end();
  }

  T& at(const auto& key) {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }
  const T& at(const auto& key) const {
    const auto it = find(key);
    if (it == end()) throw std::out_of_range("key not found");
    return it->second;
  }

  // ---- insertion ----

  template <class K, class... Args>
  std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
    auto it = lower_bound(key);
    if (it != end() && !Compare{}(key, it->first)) return {it, false};
    it = members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return {it, true};
  }

  template <class K, class M>
  std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
    auto [it, inserted] = try_emplace(std::forward<K>(key), std::forward<M>(value));
    if (!inserted) it->second = std::forward<M>(value);
    return {it, inserted};
  }

  template <class... Args>
  std::pair<iterator, bool> emplace(Args&&... args) {
    value_type member(std::forward<Args>(args)...);
    auto it = lower_bound(member.first);
    if (it != end() && !Compare{}(member.first, it->first)) return {it, false};
    return {members_.insert(it, std::move(member)), true};
  }

  // The hint saves the search when it is right, as when members come in order.
  template <class... Args>
  iterator emplace_hint(const_iterator hint, Args&&... args) {
    value_type member(std::forward<Args>(args)...);
    const bool after_previous = hint == cbegin() || Compare{}(std::prev(hint)->first, member.first);
    const bool before_hint = hint == cend() || Compare{}(member.first, hint->first);
    if (after_previous && before_hint) return members_.insert(hint, std::move(member));
    return emplace(std::move(member)).first;
  }

  std::pair<iterator, bool> insert(const value_type& member) { return emplace(member); }
  std::pair<iterator, bool> insert(value_type&& member) { return emplace(std::move(member)); }
  template <class P>
    requires std::constructible_from<value_type, P&&>
  std::pair<iterator, bool> insert(P&& member) {
    return emplace(std::forward<P>(member));
  }
  iterator insert(const_iterator hint, const value_type& member) { return emplace_hint(hint, member); }
  iterator insert(const_iterator hint, value_type&& member) { return emplace_hint(hint, std::move(member)); }
  // As std::map: keys already present and repeated keys of the range keep
  // the first value.
  template <std::input_iterator It>
  void insert(It first, It last) {
    Storage added;
    for (; first != last; ++first) added.emplace_back(*first);
    const auto less_key = [](const value_type& a, const value_type& b) { return Compare{}(a.first, b.first); };
    std::stable_sort(added.begin(), added.end(), less_key);
    added.erase(std::unique(added.begin(), added.end(),
                            [](const value_type& a, const value_type& b) {
                              return !Compare{}(a.first, b.first) && !Compare{}(b.first, a.first);
                            }),
                added.end());
    Storage merged;
    merged.reserve(members_.size() + added.size());
    auto mine = members_.begin();
    auto theirs = added.begin();
    while (mine != members_.end() && theirs != added.end()) {
      if (Compare{}(mine->first, theirs->first)) {
        merged.push_back(std::move(*mine++));
      } else if (Compare{}(theirs->first, mine->first)) {
        merged.push_back(std::move(*theirs++));
      } else {
        merged.push_back(std::move(*mine++));  // the member already here stays
        ++theirs;
      }
    }
    std::move(mine, members_.end(), std::back_inserter(merged));
    std::move(theirs, added.end(), std::back_inserter(merged));
    members_ = std::move(merged);
  }
  void insert(std::initializer_list<value_type> members) { insert(members.begin(), members.end()); }

  template <class K>
  T& operator[](K&& key) {
    return try_emplace(std::forward<K>(key)).first->second;
  }

  // ---- removal ----

  iterator erase(iterator pos) { return members_.erase(pos); }
  iterator erase(const_iterator pos) { return members_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return members_.erase(first, last); }
  template <class K>
    requires(!std::is_convertible_v<K, iterator> && !std::is_convertible_v<K, const_iterator>)
  size_type erase(const K& key) {
    const auto it = find(key);
    if (it == end()) return 0;
    members_.erase(it);
    return 1;
  }

  friend bool operator==(const SortedMembers& a, const SortedMembers& b) { return a.members_ == b.members_; }
  friend auto operator<=>(const SortedMembers& a, const SortedMembers& b) { return a.members_ <=> b.members_; }
  friend void swap(SortedMembers& a, SortedMembers& b) noexcept { a.swap(b); }

 private:
  Storage members_;
};

}  // namespace support::json
