// The shape shared by the library's COM objects: an identity (its IUnknown, shaped as
// IInspectable), one interface pointer, a weak-reference source, and a reference count kept
// where weak references can still read it; QueryInterface, AddRef and Release act on the same
// object through any of them. Any thread: the objects are agile, the
// counts atomic, and nothing else in them changes after construction.
#pragma once

#include <windows.h>

#include <inspectable.h>
#include <objidl.h>

#include <atomic>
#include <cstdint>

#include "shell_extension/com_boundary.hpp"
#include "shell_extension/interface_ids.hpp"
#include "shell_extension/server_lifetime.hpp"

namespace kestrane::shell {

// Weak references, as the Windows runtime defines them (only their ABI matters here).
struct IWeakReference : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Resolve(REFIID interface_id, IInspectable** object) = 0;
};
struct IWeakReferenceSource : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) = 0;
};

// The strong count of an object, kept outside it so that weak references can still ask
// whether the object lives after it is gone. Freed when the object and every weak reference
// have let go of it.
class ReferenceBlock {
  public:
    ULONG add_strong();
    // Answers the count left; the caller frees the object at zero.
    ULONG release_strong();
    // Adds a strong reference unless the count already reached zero.
    [[nodiscard]] bool try_add_strong();

    void add_holder();
    void release_holder();

  private:
    std::atomic<std::uint64_t> strong_{1};
    std::atomic<std::uint32_t> holders_{1};
};

// Answers the IMarshal request of an object: a free-threaded marshaler wrapped in a small
// object that holds a reference on `object` (its identity) for as long as the wrapper lives.
HRESULT make_marshaler_wrapper(IUnknown* object, void** out);

// A weak reference to the object whose identity is `object`, sharing its `block`.
HRESULT make_weak_reference(ReferenceBlock* block, IInspectable* object, IWeakReference** out);

template <class Interface, const IID& interface_id>
class ComObject : public IInspectable, public Interface, public IWeakReferenceSource {
  public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // IUnknown, reached through any of the three bases.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        return guarded([&] { return answer_query(id, out); });
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return references_->add_strong(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = references_->release_strong();
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // IInspectable: answered, though nothing asks.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** ids) override {
        if (count == nullptr || ids == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        *ids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        if (name == nullptr) {
            return E_POINTER;
        }
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        if (level == nullptr) {
            return E_POINTER;
        }
        *level = BaseTrust;
        return S_OK;
    }

    // IWeakReferenceSource.
    HRESULT STDMETHODCALLTYPE GetWeakReference(IWeakReference** reference) override {
        return guarded([&] { return make_weak_reference(references_, identity(), reference); });
    }

  protected:
    // Made with one reference, which the creator releases once it has queried the object.
    ComObject() : references_(new ReferenceBlock) { object_created(); }
    virtual ~ComObject() {
        references_->release_holder();
        object_destroyed();
    }

  private:
    IInspectable* identity() { return static_cast<IInspectable*>(this); }

    HRESULT answer_query(REFIID id, void** out) {
        if (const HRESULT checked = begin_query(id, out); FAILED(checked)) {
            return checked;
        }
        if (id == interface_ids::marshal) {
            return make_marshaler_wrapper(identity(), out);
        }
        IUnknown* answer = nullptr;
        if (id == interface_ids::unknown || id == interface_ids::inspectable ||
            id == interface_ids::agile_object) {
            answer = identity();
        } else if (id == interface_id) {
            answer = static_cast<Interface*>(this);
        } else if (id == interface_ids::weak_reference_source) {
            answer = static_cast<IWeakReferenceSource*>(this);
        } else {
            return E_NOINTERFACE;
        }
        answer->AddRef();
        *out = answer;
        return S_OK;
    }

    ReferenceBlock* references_;
};

}  // namespace kestrane::shell
