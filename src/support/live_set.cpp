/*
 * Keeps handed-out pointers in hashed, doubly linked lists threaded through the objects' own
 * links; one lock covers every list change, and a link's set_ tells whether it is still recorded.
 */
#include "support/live_set.h"

namespace tgz {

LiveLink::~LiveLink() {
  if (set_) set_->Remove(this);
}

std::size_t LiveSet::ListOf(const void* owner) {
  // Heap blocks are 8-aligned and a few dozen bytes apart at least: the bits above the
  // alignment spread them.
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(owner);
  // Owner 0x1008 gives 0x201 ^ 0x8 = 0x209, which is list 9.
  return ((a >> 3) ^ (a >> 9)) % kLists;
}

void LiveSet::Add(const void* owner, LiveLink* link) {
  Holding hold(lock_);
  LiveLink*& head = lists_[ListOf(owner)];
  link->owner_ = owner;
  link->set_ = this;
  link->previous_ = nullptr;
  link->next_ = head;
  if (head) head->previous_ = link;
  head = link;
}

bool LiveSet::Take(const void* owner) {
  Holding hold(lock_);
  for (LiveLink* l = lists_[ListOf(owner)]; l; l = l->next_) {
    if (l->owner_ != owner) continue;
    Unlink(l);
    return true;
  }
  return false;
}

void LiveSet::Remove(LiveLink* link) {
  Holding hold(lock_);
  // Tested again under the lock, since Take may have unlinked it after the destructor looked.
  if (link->set_ == this) Unlink(link);
}

void LiveSet::Unlink(LiveLink* link) {
  // No predecessor means the link heads its list, which owner_ must still identify here.
  if (link->previous_) link->previous_->next_ = link->next_;
  else lists_[ListOf(link->owner_)] = link->next_;
  if (link->next_) link->next_->previous_ = link->previous_;
  link->previous_ = link->next_ = nullptr;
  link->set_ = nullptr;
}

}  // namespace tgz
