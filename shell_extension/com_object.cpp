/*
 * Keeps an object's counts in a separate heap block, so that a weak reference can ask whether the
 * object lives without touching its memory. The strong count decides when the object is deleted,
 * the holder count when the block is: the object is one holder and each weak reference another.
 * The two helper objects made here, a marshaler wrapper and a weak reference, carry counts of
 * their own that start at one, and that first reference goes to the caller.
 */
#include "shell_extension/com_object.hpp"

#include <new>

namespace kestrane::shell {

ULONG ReferenceBlock::add_strong() {
    return static_cast<ULONG>(strong_.fetch_add(1) + 1);
}

ULONG ReferenceBlock::release_strong() {
    return static_cast<ULONG>(strong_.fetch_sub(1) - 1);
}

bool ReferenceBlock::try_add_strong() {
    std::uint64_t current = strong_.load();
    while (current != 0) {
        // A failed exchange reloads `current`, so the loop tests the fresh count for zero again. A
        // plain increment could raise 0 to 1 and hand out an object that is already being deleted.
        if (strong_.compare_exchange_weak(current, current + 1)) {
            return true;
        }
    }
    return false;
}

void ReferenceBlock::add_holder() {
    holders_.fetch_add(1);
}

void ReferenceBlock::release_holder() {
    // fetch_sub answers the count before the subtraction, so 1 means the last holder. With an
    // object and two weak references the count is 3, and whichever of them lets go last frees the
    // block.
    if (holders_.fetch_sub(1) == 1) {
        delete this;
    }
}

namespace {

// A helper object of the library with a count of its own; it keeps the library loaded while
// it lives, since its methods are the library's code.
template <class Interface>
class CountedObject : public Interface {
  public:
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    ULONG STDMETHODCALLTYPE AddRef() override { return count_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because the object, and `count_` with it, may be gone by the time the
        // value is returned.
        const ULONG left = count_.fetch_sub(1) - 1;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  protected:
    CountedObject() { object_created(); }
    // Virtual so that `delete this` above runs the derived destructor first; the object is
    // reported destroyed only after that one has released what it held.
    virtual ~CountedObject() { object_destroyed(); }

  private:
    std::atomic<ULONG> count_{1};
};

// The free-threaded marshaler behind an object's IMarshal: it forwards the marshaling calls
// and hands every other query to the object, whose identity it keeps alive.
class MarshalerWrapper final : public CountedObject<IMarshal> {
  public:
    // Takes over the reference on `marshaler`; adds one on `object`.
    MarshalerWrapper(IMarshal* marshaler, IUnknown* object)
        : marshaler_(marshaler), object_(object) {
        // Without this reference the object could be deleted while a caller still holds only the
        // wrapper, and forwarded queries would reach freed memory.
        object_->AddRef();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (const HRESULT checked = begin_query(id, out); FAILED(checked)) {
            return checked;
        }
        if (id == interface_ids::marshal) {
            AddRef();
            *out = static_cast<IMarshal*>(this);
            return S_OK;
        }
        // A query for IUnknown lands here too, so the wrapper and the object answer the same
        // identity pointer, by which COM tells whether two interfaces belong to one object.
        return object_->QueryInterface(id, out);
    }

    HRESULT STDMETHODCALLTYPE GetUnmarshalClass(REFIID id, void* object, DWORD context,
                                                void* reserved, DWORD flags,
                                                CLSID* unmarshal_class) override {
        return marshaler_->GetUnmarshalClass(id, object, context, reserved, flags, unmarshal_class);
    }
    HRESULT STDMETHODCALLTYPE GetMarshalSizeMax(REFIID id, void* object, DWORD context,
                                                void* reserved, DWORD flags, DWORD* size) override {
        return marshaler_->GetMarshalSizeMax(id, object, context, reserved, flags, size);
    }
    HRESULT STDMETHODCALLTYPE MarshalInterface(IStream* stream, REFIID id, void* object,
                                               DWORD context, void* reserved,
                                               DWORD flags) override {
        return marshaler_->MarshalInterface(stream, id, object, context, reserved, flags);
    }
    HRESULT STDMETHODCALLTYPE UnmarshalInterface(IStream* stream, REFIID id, void** out) override {
        return marshaler_->UnmarshalInterface(stream, id, out);
    }
    HRESULT STDMETHODCALLTYPE ReleaseMarshalData(IStream* stream) override {
        return marshaler_->ReleaseMarshalData(stream);
    }
    HRESULT STDMETHODCALLTYPE DisconnectObject(DWORD reserved) override {
        return marshaler_->DisconnectObject(reserved);
    }

  private:
    ~MarshalerWrapper() override {
        marshaler_->Release();
        object_->Release();
    }

    IMarshal* marshaler_;
    IUnknown* object_;
};

// A weak reference: resolves to the object while it still has a strong reference.
class WeakReference final : public CountedObject<IWeakReference> {
  public:
    WeakReference(ReferenceBlock* block, IInspectable* object) : block_(block), object_(object) {
        // The caller must hold a strong reference to the object at this point, which keeps the
        // block alive until the new holder is counted.
        block_->add_holder();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (const HRESULT checked = begin_query(id, out); FAILED(checked)) {
            return checked;
        }
        // Unlike the marshaler wrapper, a weak reference has an identity of its own and never
        // passes a query on to its target.
        if (id != interface_ids::unknown && id != interface_ids::weak_reference &&
            id != interface_ids::agile_object) {
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IWeakReference*>(this);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Resolve(REFIID id, IInspectable** object) override {
        if (const HRESULT checked = begin_query(id, reinterpret_cast<void**>(object));
            FAILED(checked)) {
            return checked;
        }
        // A gone object resolves to null with success, as weak references do.
        if (!block_->try_add_strong()) {
            return S_OK;
        }
        // The strong reference just gained keeps the object alive during the query. A successful
        // query adds the caller's reference, so the release below gives back only the temporary
        // one; if the other owners have left meanwhile and the query fails, that release deletes
        // the object.
        const HRESULT result = object_->QueryInterface(id, reinterpret_cast<void**>(object));
        object_->Release();
        return result;
    }

  private:
    // Frees the block when the object and the other weak references are already gone.
    ~WeakReference() override { block_->release_holder(); }

    ReferenceBlock* block_;
    IInspectable* object_;  // valid only while the block's strong count is above zero
};

}  // namespace

HRESULT make_marshaler_wrapper(IUnknown* object, void** out) {
    IUnknown* free_threaded = nullptr;
    // Created without an outer object, the marshaler has its own identity and count and knows
    // nothing of `object`; the wrapper ties the two together.
    HRESULT result = CoCreateFreeThreadedMarshaler(nullptr, &free_threaded);
    if (FAILED(result)) {
        return result;
    }
    IMarshal* marshaler = nullptr;
    result =
        free_threaded->QueryInterface(interface_ids::marshal, reinterpret_cast<void**>(&marshaler));
    // On success `marshaler` holds a reference of its own, so the object survives this; after a
    // failed query it is freed here.
    free_threaded->Release();
    if (FAILED(result)) {
        return result;
    }
    // A null answer instead of an exception leaves room to release `marshaler`, which has no owner
    // until the wrapper exists.
    auto* wrapper = new (std::nothrow) MarshalerWrapper(marshaler, object);
    if (wrapper == nullptr) {
        marshaler->Release();
        return E_OUTOFMEMORY;
    }
    *out = static_cast<IMarshal*>(wrapper);
    return S_OK;
}

HRESULT make_weak_reference(ReferenceBlock* block, IInspectable* object, IWeakReference** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    auto* reference = new (std::nothrow) WeakReference(block, object);
    if (reference == nullptr) {
        return E_OUTOFMEMORY;
    }
    *out = reference;
    return S_OK;
}

}  // namespace kestrane::shell
