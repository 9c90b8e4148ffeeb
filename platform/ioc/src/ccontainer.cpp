#include "ioc/ccontainer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/cbtext.h"
#include "ioc/ilibraryconfiguration.h"

namespace IOC {

IContainerContext::~IContainerContext() = default;
IBeanWrapper::~IBeanWrapper() = default;

namespace {

struct SObjectNode {
  std::string m_name;
  std::size_t m_hash = 0;
  std::string m_className;
  std::vector<CContainer::SArgument> m_storage;
  std::vector<void*> m_arguments;
  // Holds the container's reference once the object is created.
  std::atomic<IReferenceCounted*> m_object{nullptr};
};

std::size_t HashName(std::string_view name) noexcept { return std::hash<std::string_view>()(name); }

// An immutable table of the defined objects: the nodes sorted by name, and an
// open-addressing index over them (at most half full, so a probe ends soon on
// an empty slot) that finds a name at a cost independent of the count.
struct SSnapshot {
  struct SSlot {
    std::size_t m_hash;
    SObjectNode* m_node;  // null: empty
  };

  std::vector<SObjectNode*> m_nodes;
  std::vector<SSlot> m_slots;

  SObjectNode* Find(std::string_view name) const noexcept {
    if (m_slots.empty()) return nullptr;
    const std::size_t hash = HashName(name);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const SSlot& slot = m_slots[at];
      if (!slot.m_node) return nullptr;
      if (slot.m_hash == hash && slot.m_node->m_name == name) return slot.m_node;
    }
  }

  // Inserts a node whose name is not in the table yet.
  void Insert(SObjectNode* node) {
    m_nodes.insert(std::lower_bound(m_nodes.begin(), m_nodes.end(), node,
                                    [](const SObjectNode* a, const SObjectNode* b) { return a->m_name < b->m_name; }),
                   node);
    if (m_nodes.size() * 2 > m_slots.size()) {
      Reindex();
    } else {
      Place(node);
    }
  }

  void Erase(SObjectNode* node) {
    m_nodes.erase(std::find(m_nodes.begin(), m_nodes.end(), node));
    Reindex();
  }

 private:
  void Reindex() {
    std::size_t size = 8;
    while (size < m_nodes.size() * 2) size *= 2;
    m_slots.assign(size, SSlot{0, nullptr});
    for (SObjectNode* node : m_nodes) Place(node);
  }

  void Place(SObjectNode* node) noexcept {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = node->m_hash & mask;
    while (m_slots[at].m_node) at = (at + 1) & mask;
    m_slots[at] = SSlot{node->m_hash, node};
  }
};

// Tells a writer when no reader can still see what it unpublished. Each thread
// counts its readings on a slot of its own cache line, so readers share no
// line with each other; the writer waits until every slot has been idle once.
class CReaderGate {
 public:
  std::size_t Enter() noexcept {
    const std::size_t slot = ThreadSlot();
    m_slots[slot].m_active.fetch_add(1, std::memory_order_seq_cst);
    return slot;
  }

  void Leave(std::size_t slot) noexcept { m_slots[slot].m_active.fetch_sub(1, std::memory_order_release); }

  // Called after the writer's seq_cst store that unpublished the old state.
  void Synchronize() noexcept {
    for (auto& slot : m_slots) {
      while (slot.m_active.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
  }

 private:
  static constexpr std::size_t kSlots = 64;

  struct alignas(64) SSlot {
    std::atomic<std::uint64_t> m_active{0};
  };

  static std::size_t ThreadSlot() noexcept {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return slot;
  }

  SSlot m_slots[kSlots];
};

class CContainerContext final : public IContainerContext {
 public:
  const char* GetName() const override { return "process"; }
  std::uint64_t GetDestroyedCount() const override { return m_destroyed.load(std::memory_order_acquire); }
  void OnObjectDestroyed(const IReferenceCounted*, const char*, std::uintptr_t, std::uintptr_t) override {
    m_destroyed.fetch_add(1, std::memory_order_acq_rel);
  }

 private:
  std::atomic<std::uint64_t> m_destroyed{0};
};

class CContainerCore {
 public:
  CContainerCore() : m_handle(std::make_shared<CContainerContext>()), m_snapshot(new SSnapshot) {}

  CbReferencePtr<IReferenceCounted> Find(std::string_view name) {
    {
      const std::size_t slot = m_gate.Enter();
      CbReferencePtr<IReferenceCounted> result;
      bool defined = false;
      if (const SObjectNode* node = m_snapshot.load(std::memory_order_seq_cst)->Find(name)) {
        defined = true;
        result = CbReferencePtr<IReferenceCounted>(node->m_object.load(std::memory_order_acquire));
      }
      m_gate.Leave(slot);
      if (result || !defined) return result;
    }
    return Create(name);
  }

  bool Define(const char* name, const char* className, std::vector<CContainer::SArgument> storage) {
    if (!name || !*name || !className || !*className) return false;
    if (!Cb::IsValidUtf8(name) || !Cb::IsValidUtf8(className)) return false;
    auto node = std::make_unique<SObjectNode>();
    node->m_name = name;
    node->m_hash = HashName(node->m_name);
    node->m_className = className;
    for (const auto& argument : storage) node->m_arguments.push_back(argument.m_value.get());
    node->m_storage = std::move(storage);
    if (ListsOtherTypes(*node)) return false;

    std::lock_guard<std::mutex> guard(m_mutex);
    const SSnapshot* current = m_snapshot.load(std::memory_order_relaxed);
    if (current->Find(name)) return false;
    auto next = std::make_unique<SSnapshot>(*current);
    next->Insert(node.get());
    node.release();
    Publish(std::move(next));
    return true;
  }

  bool Release(std::string_view name) {
    IReferenceCounted* object = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      SObjectNode* node = m_snapshot.load(std::memory_order_relaxed)->Find(name);
      if (!node) return false;
      object = node->m_object.exchange(nullptr, std::memory_order_acq_rel);
      if (!object) return false;
      m_gate.Synchronize();
    }
    CbReleaseReference(object);  // outside the lock: the object may call back when it goes
    return true;
  }

  bool Remove(std::string_view name) {
    std::unique_ptr<SObjectNode> removed;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      const SSnapshot* current = m_snapshot.load(std::memory_order_relaxed);
      SObjectNode* node = current->Find(name);
      if (!node) return false;
      auto next = std::make_unique<SSnapshot>(*current);
      next->Erase(node);
      Publish(std::move(next));
      removed.reset(node);
    }
    CbReleaseReference(removed->m_object.exchange(nullptr));
    return true;
  }

  void Clear() {
    std::unique_ptr<const SSnapshot> old;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      old.reset(m_snapshot.exchange(new SSnapshot, std::memory_order_seq_cst));
      m_gate.Synchronize();
    }
    for (SObjectNode* node : old->m_nodes) {
      CbReleaseReference(node->m_object.exchange(nullptr));
      delete node;
    }
  }

  bool IsDefined(std::string_view name) {
    const std::size_t slot = m_gate.Enter();
    const bool defined = m_snapshot.load(std::memory_order_seq_cst)->Find(name) != nullptr;
    m_gate.Leave(slot);
    return defined;
  }

  std::size_t Count() {
    std::lock_guard<std::mutex> guard(m_mutex);
    const SSnapshot* current = m_snapshot.load(std::memory_order_relaxed);
    return static_cast<std::size_t>(
        std::count_if(current->m_nodes.begin(), current->m_nodes.end(),
                      [](const SObjectNode* node) { return node->m_object.load() != nullptr; }));
  }

  std::vector<std::string> Names() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<std::string> names;
    for (const SObjectNode* node : m_snapshot.load(std::memory_order_relaxed)->m_nodes) names.push_back(node->m_name);
    return names;
  }

  ContainerHandle Handle() const { return m_handle; }

 private:
  // Called with m_mutex held; frees the old table once no reader can see it.
  void Publish(std::unique_ptr<SSnapshot> next) {
    std::unique_ptr<const SSnapshot> old(m_snapshot.exchange(next.release(), std::memory_order_seq_cst));
    m_gate.Synchronize();
  }

  CbReferencePtr<IReferenceCounted> Create(std::string_view name) {
    std::lock_guard<std::mutex> guard(m_mutex);
    SObjectNode* node = m_snapshot.load(std::memory_order_relaxed)->Find(name);
    if (!node) return {};
    if (IReferenceCounted* existing = node->m_object.load(std::memory_order_acquire)) {
      return CbReferencePtr<IReferenceCounted>(existing);
    }
    std::unique_ptr<IBeanWrapper> wrapper = MakeWrapper(node->m_className);
    if (!wrapper || ListsOtherTypes(*wrapper, *node)) return {};
    HeldObjects held;
    CbReferencePtr<IReferenceCounted> object = wrapper->ExecCreateMethod(
        node->m_className.c_str(), node->m_arguments.size(), node->m_arguments, m_handle, node->m_name.c_str(), held);
    if (object) {
      CbAddReference(object.get());  // the container's own reference
      node->m_object.store(object.get(), std::memory_order_release);
    }
    return object;
  }

  // A new wrapper from the factory registered for the class, or null.
  static std::unique_ptr<IBeanWrapper> MakeWrapper(const std::string& className) {
    const std::string key = "create_" + className + "_Wrapper";
    const CreateFunction factory = GetLocalLibrary()->FindCreateFunction(key.c_str());
    return std::unique_ptr<IBeanWrapper>(factory ? factory() : nullptr);
  }

  // True when the wrapper lists parameter types for the node's constructor
  // call and an argument's type name differs from its row.
  static bool ListsOtherTypes(IBeanWrapper& wrapper, const SObjectNode& node) {
    std::vector<std::string> listed;
    if (!wrapper.GetMethodParameterTypes(node.m_className.c_str(), node.m_storage.size(), listed)) return false;
    if (listed.size() != node.m_storage.size()) return true;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (listed[i] != node.m_storage[i].m_typeName) return true;
    }
    return false;
  }

  // The same check against the class's wrapper when one is registered now.
  static bool ListsOtherTypes(const SObjectNode& node) {
    const std::unique_ptr<IBeanWrapper> wrapper = MakeWrapper(node.m_className);
    return wrapper && ListsOtherTypes(*wrapper, node);
  }

  std::mutex m_mutex;
  CReaderGate m_gate;
  ContainerHandle m_handle;
  std::atomic<const SSnapshot*> m_snapshot;
};

// Never destroyed: the objects it holds run code of libraries that may be gone
// by the time static destructors run. Hosts release objects with Clear().
CContainerCore& Core() {
  static auto* core = new CContainerCore;
  return *core;
}

}  // namespace

CContainer::CContainer() noexcept = default;
CContainer::~CContainer() = default;

CbReferencePtr<IReferenceCounted> CContainer::GetObjectByName(const char* name, int) const {
  return name ? Core().Find(name) : CbReferencePtr<IReferenceCounted>();
}

bool CContainer::DefineObjectWithArguments(const char* name, const char* className, std::vector<SArgument> arguments) {
  return Core().Define(name, className, std::move(arguments));
}

bool CContainer::ReleaseObject(const char* name) { return name && Core().Release(name); }
bool CContainer::RemoveObject(const char* name) { return name && Core().Remove(name); }
void CContainer::Clear() { Core().Clear(); }
bool CContainer::IsDefined(const char* name) const { return name && Core().IsDefined(name); }
std::size_t CContainer::GetObjectCount() const { return Core().Count(); }
std::vector<std::string> CContainer::GetDefinedNames() const { return Core().Names(); }
ContainerHandle CContainer::GetHandle() const { return Core().Handle(); }

}  // namespace IOC
