#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The game's side of the script natives, for tests outside the game, written from the game's
// binary interface and apart from the kit: its own layouts, by offset. The string pool, the heap,
// script objects and their handle policy, the VM's table of 0x36 slots (only 0x0A, 0x18 and 0x2D
// answer), stacks with memory pages and frames, and the game's call of a native (97923), which
// comes back through the native's slots 0x15 and 0x16.
// The game calls the kit's functions through pointers of its own types (clang would check them).
#if defined(__clang__)
#define FAKE_GAME_CALLS_PLUGIN __attribute__((no_sanitize("function")))
#else
#define FAKE_GAME_CALLS_PLUGIN
#endif

namespace Visora::testing::game
{
	// Where a fault of the plug-in goes: unit tests make it a failure, the fuzzer aborts.
	inline void AbortOnFault(const std::string& what)
	{
		std::fprintf(stderr, "fake game: %s\n", what.c_str());
		std::abort();
	}
	inline void (*onFault)(const std::string& what) = &AbortOnFault;
	inline void Fault(const std::string& what)
	{
		onFault(what);
	}

	inline std::string Hex(std::uint64_t n)
	{
		char text[24];
		std::snprintf(text, sizeof text, "0x%02llX", static_cast<unsigned long long>(n));
		return text;
	}

	// The game's type codes; an object type is the address of its type record.
	namespace Type
	{
		inline constexpr std::uint64_t kNone = 0;
		inline constexpr std::uint64_t kString = 2;
		inline constexpr std::uint64_t kInt = 3;
		inline constexpr std::uint64_t kFloat = 4;
		inline constexpr std::uint64_t kBool = 5;
	} // namespace Type

	// A script variable: the type, then 8 bytes of value.
	struct Var
	{
		std::uint64_t type = Type::kNone;
		std::uint64_t value = 0;

		std::int32_t Int() const { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }
		float Float() const
		{
			float f;
			std::memcpy(&f, &value, sizeof f);
			return f;
		}
		const char* Text() const { return reinterpret_cast<const char*>(value); }
	};
	static_assert(sizeof(Var) == 0x10);

	// ---- The string pool: entries with the 0x18-byte header before their text. -------------------
	class StringPool
	{
	public:
		static constexpr std::size_t kHeader = 0x18;
		static constexpr std::uint16_t kCount = 0x7FFF;

		// 67819: BSFixedString* ctor(BSFixedString* self, const char* text)
		static void* Intern(void* self, const char* text)
		{
			std::lock_guard lock(_mutex);
			char*& entry = _entries[text];
			if (entry == nullptr)
			{
				const std::size_t length = std::strlen(text);
				entry = static_cast<char*>(std::calloc(1, kHeader + length + 1));
				std::memcpy(entry + kHeader, text, length);
				*reinterpret_cast<std::uint32_t*>(entry + 0x10) = static_cast<std::uint32_t>(length);
			}
			AddOne(entry + kHeader);
			*static_cast<const char**>(self) = entry + kHeader;
			return self;
		}

		// 67847: static void release(const char*& data)
		static void Release(const char** data)
		{
			if (*data == nullptr)
			{
				return;
			}
			std::lock_guard lock(_mutex);
			const auto it = _entries.find(*data);
			if (it == _entries.end() || it->second + kHeader != *data)
			{
				Fault(std::string("release of text that is no pool entry's"));
				return;
			}
			auto flags = Flags(*data);
			std::uint16_t seen = flags.load();
			if ((seen & kCount) == 0)
			{
				Fault("release of \"" + it->first + "\" past its last reference");
			}
			else if ((seen & kCount) != kCount)
			{
				while (!flags.compare_exchange_weak(seen, static_cast<std::uint16_t>(seen - 1)))
				{
				}
				if ((seen & kCount) == 1)
				{
					std::free(it->second);
					_entries.erase(it);
				}
			}
			*data = nullptr;
		}

		// The references to `text`'s entry (0: none, or no such entry).
		static std::uint32_t Count(const std::string& text)
		{
			std::lock_guard lock(_mutex);
			const auto it = _entries.find(text);
			return it == _entries.end() ? 0 : Flags(it->second + kHeader).load() & kCount;
		}
		static std::uint16_t& RawFlags(const char* data)
		{
			return *reinterpret_cast<std::uint16_t*>(const_cast<char*>(data) - kHeader + 0x08);
		}
		// Every reference of every entry, by text.
		static std::map<std::string, std::uint32_t> References()
		{
			std::lock_guard lock(_mutex);
			std::map<std::string, std::uint32_t> counts;
			for (const auto& [text, entry] : _entries)
			{
				counts[text] = Flags(entry + kHeader).load() & kCount;
			}
			return counts;
		}
		static void Clear()
		{
			std::lock_guard lock(_mutex);
			for (auto& [text, entry] : _entries)
			{
				std::free(entry);
			}
			_entries.clear();
		}

	private:
		static std::atomic_ref<std::uint16_t> Flags(const char* data)
		{
			return std::atomic_ref(RawFlags(data));
		}
		static void AddOne(const char* data)
		{
			auto flags = Flags(data);
			std::uint16_t seen = flags.load();
			while ((seen & kCount) != kCount &&
			       !flags.compare_exchange_weak(seen, static_cast<std::uint16_t>(seen + 1)))
			{
			}
		}

		static inline std::mutex _mutex;
		// Never destroyed: entries may outlive every test, as the game's pool does.
		static inline std::map<std::string, char*>& _entries = *new std::map<std::string, char*>;
	};

	// ---- The heap: counts its blocks, can refuse, and knows its one manager. -----------------------
	class Heap
	{
	public:
		struct Manager
		{
			std::uint64_t unused;
		};
		static inline Manager manager{};
		// Allocations still granted before the heap refuses (negative: never refuses).
		static inline int roomFor = -1;

		// 11045: MemoryManager* GetSingleton()
		static Manager* GetSingleton() { return &manager; }
		// 66859: void* Allocate(manager, size, alignment, aligned)
		static void* Allocate(Manager* heap, std::size_t size, std::int32_t alignment, bool aligned)
		{
			if (heap != &manager || alignment != 0 || aligned)
			{
				Fault("allocate with another manager or alignment than (manager, size, 0, false)");
			}
			std::lock_guard lock(_mutex);
			if (roomFor == 0)
			{
				return nullptr;
			}
			if (roomFor > 0)
			{
				--roomFor;
			}
			void* block = std::malloc(size);
			_blocks.insert(block);
			++allocations;
			return block;
		}
		// 66861: void Deallocate(manager, block, aligned)
		static void Deallocate(Manager* heap, void* block, bool aligned)
		{
			if (heap != &manager || aligned)
			{
				Fault("deallocate with another manager than (manager, block, false)");
			}
			std::lock_guard lock(_mutex);
			if (_blocks.erase(block) == 0)
			{
				Fault("deallocate of a block the heap never gave");
				return;
			}
			std::free(block);
		}
		static std::size_t Blocks()
		{
			std::lock_guard lock(_mutex);
			return _blocks.size();
		}
		static bool Holds(const void* block)
		{
			std::lock_guard lock(_mutex);
			return _blocks.count(const_cast<void*>(block)) != 0;
		}
		static inline int allocations = 0;

	private:
		static inline std::mutex _mutex;
		static inline std::set<void*> _blocks;
	};

	// ---- Script objects (97463 GetHandle, 97469 DecRef) and their handle policy. -------------------
	struct ScriptObject
	{
		std::uint64_t handle = 0;
		std::atomic<std::uint32_t> refCount{1}; // the frame's reference

		static std::uint64_t GetHandle(const ScriptObject* self) { return self->handle; }
		static void DecRef(ScriptObject* self)
		{
			if (self->refCount.fetch_sub(1) == 0)
			{
				Fault("DecRef of a script object without references");
			}
		}
	};

	template <std::size_t Count, class Owner> struct FailingTable
	{
		template <std::size_t Slot> static void Wrong()
		{
			Fault(std::string(Owner::kName) + " slot " + Hex(Slot) + " was called");
		}
		template <std::size_t... Slot> static std::array<void*, Count> Make(std::index_sequence<Slot...>)
		{
			return {reinterpret_cast<void*>(&Wrong<Slot>)...};
		}
		static std::array<void*, Count> Make() { return Make(std::make_index_sequence<Count>{}); }
	};

	class HandlePolicy
	{
		void* const* _table; // first, where the game's code finds it

	public:
		static constexpr const char* kName = "handle policy";
		struct Target
		{
			std::uint32_t vmTypeId;
			bool available;
			void* form;
		};

		HandlePolicy() : _table(Table()) {}
		std::map<std::uint64_t, Target> handles;

	private:
		static const Target* Find(const HandlePolicy* self, std::uint64_t handle)
		{
			const auto it = self->handles.find(handle);
			return it == self->handles.end() ? nullptr : &it->second;
		}
		static bool HandleIsType(const HandlePolicy* self, std::uint32_t vmTypeId, std::uint64_t handle)
		{
			const Target* target = Find(self, handle);
			return target != nullptr && target->vmTypeId == vmTypeId;
		}
		static bool IsHandleObjectAvailable(const HandlePolicy* self, std::uint64_t handle)
		{
			const Target* target = Find(self, handle);
			return target != nullptr && target->available;
		}
		static void* GetObjectForHandle(const HandlePolicy* self, std::uint32_t vmTypeId,
		                                std::uint64_t handle)
		{
			const Target* target = Find(self, handle);
			if (target == nullptr || target->vmTypeId != vmTypeId || !target->available)
			{
				Fault("GetObjectForHandle of a handle that is not of the type or not available");
				return nullptr;
			}
			return target->form;
		}
		static void* const* Table()
		{
			static const auto table = []
			{
				auto slots = FailingTable<0x10, HandlePolicy>::Make();
				slots[0x01] = reinterpret_cast<void*>(&HandleIsType);
				slots[0x02] = reinterpret_cast<void*>(&IsHandleObjectAvailable);
				slots[0x08] = reinterpret_cast<void*>(&GetObjectForHandle);
				return slots;
			}();
			return table.data();
		}
	};

	// ---- The VM. ---------------------------------------------------------------------------------
	inline constexpr std::uint32_t kActorTypeId = 62;

	// A native's table slot, called as the game's code calls it: a plain function, the object first.
	template <class Signature> Signature Slot(const void* object, std::size_t slot)
	{
		return reinterpret_cast<Signature>((*static_cast<void* const* const*>(object))[slot]);
	}
	inline std::uint32_t& RefCount(void* object)
	{
		return *reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(object) + 0x08);
	}

	class VirtualMachine
	{
		void* const* _table; // +0x00; the count follows at +0x08

	public:
		static constexpr const char* kName = "VM";
		// The actor type record: its count first, held once by the VM itself.
		struct ObjectTypeInfo
		{
			std::uint32_t refCount = 1;
			std::uint32_t pad = 0;
		};

		VirtualMachine() : _table(Table()) {}
		VirtualMachine(const VirtualMachine&) = delete;
		VirtualMachine& operator=(const VirtualMachine&) = delete;
		~VirtualMachine() { ReleaseFunctions(); }

		// What the kit sees: a pointer to the game's VM.
		template <class T> T* As() { return reinterpret_cast<T*>(this); }
		std::uint64_t ActorType() const { return reinterpret_cast<std::uint64_t>(&actorType); }

		// Drops the VM's reference to each bound native; the last one runs slot 0 with flags 1.
		FAKE_GAME_CALLS_PLUGIN void ReleaseFunctions()
		{
			for (void* function : bound)
			{
				if (--std::atomic_ref(RefCount(function)) == 0)
				{
					Slot<void* (*)(void*, std::uint32_t)>(function, 0x00)(function, 1);
				}
			}
			bound.clear();
		}

		// A script object for `form`, its handle of type `vmTypeId` in the handle policy.
		ScriptObject* AddObject(void* form, std::uint32_t vmTypeId = kActorTypeId, bool available = true)
		{
			ScriptObject& object = objects.emplace_back();
			object.handle = 0xAC70'0000'0000ull + objects.size();
			policy.handles[object.handle] = {vmTypeId, available, form};
			return &object;
		}

		std::uint32_t refCount = 1;
		bool hasActorType = true;
		ObjectTypeInfo actorType;
		HandlePolicy policy;
		std::vector<void*> bound; // in the order bound, each holding one reference
		std::deque<ScriptObject> objects;

	private:
		// 0x0A: bool GetScriptObjectType(uint32 vmTypeId, ObjectTypeInfo*& out); out is counted
		static bool GetScriptObjectType(VirtualMachine* self, std::uint32_t vmTypeId, ObjectTypeInfo** out)
		{
			if (vmTypeId != kActorTypeId || !self->hasActorType)
			{
				return false;
			}
			++std::atomic_ref(self->actorType.refCount);
			*out = &self->actorType;
			return true;
		}
		// 0x18: bool BindNativeMethod(IFunction*). The game declares it void in places, so its answer
		// is noise here.
		static bool BindNativeMethod(VirtualMachine* self, void* function)
		{
			++std::atomic_ref(RefCount(function));
			self->bound.push_back(function);
			return false;
		}
		// 0x2D: IObjectHandlePolicy* GetObjectHandlePolicy()
		static HandlePolicy* GetObjectHandlePolicy(VirtualMachine* self) { return &self->policy; }

		static void* const* Table()
		{
			static const auto table = []
			{
				auto slots = FailingTable<0x36, VirtualMachine>::Make();
				slots[0x0A] = reinterpret_cast<void*>(&GetScriptObjectType);
				slots[0x18] = reinterpret_cast<void*>(&BindNativeMethod);
				slots[0x2D] = reinterpret_cast<void*>(&GetObjectHandlePolicy);
				return slots;
			}();
			return table.data();
		}
	};

	// ---- Stacks, pages and frames (97746), and the game's call of a native (97923). --------------
	namespace StackLayout
	{
		inline constexpr std::size_t kPages = 0x18; // small array: capacity, then inline entries or a pointer
		inline constexpr std::size_t kPageCount = 0x50; // its count, at +0x38 of the array
		inline constexpr std::size_t kTop = 0x60;
		inline constexpr std::size_t kReturnValue = 0x70;
		inline constexpr std::size_t kStackId = 0x80;
		inline constexpr std::size_t kSize = 0x88;
		inline constexpr std::uint32_t kInline = 0x80000000u;
	} // namespace StackLayout
	namespace FrameLayout
	{
		inline constexpr std::size_t kParent = 0x00;
		inline constexpr std::size_t kSelf = 0x28;
		inline constexpr std::size_t kSize = 0x38;
		inline constexpr std::size_t kBytes = 0x40; // the arguments follow
	}                                               // namespace FrameLayout

	// One script call's stack: `pages` memory pages of `pageBytes` each, and a frame of `frameSize`
	// variables at `frameOffset` of page `framePage` (a page past the last: outside every page).
	class CallStack
	{
	public:
		struct Shape
		{
			std::uint32_t pages = 1;
			std::uint32_t pageBytes = 0x200;
			std::uint32_t framePage = 0;
			std::uint32_t frameOffset = 0x10; // a multiple of 8 past the page's 4-byte size
			std::uint32_t frameSize = 0;
			bool inlinePages = true; // kept inline (up to 3), else through a pointer
		};

		explicit CallStack(const Shape& shape) : _shape(shape), _stack(StackLayout::kSize / 8 + 1, 0)
		{
			for (std::uint32_t i = 0; i < shape.pages; ++i)
			{
				// 8-aligned + 4: the page's bytes (after its uint32 size) start 4 bytes in.
				// Room past the page's end too, so a frame placed near it is still memory of ours.
				_pages.emplace_back(
				    (8 + shape.pageBytes + FrameLayout::kBytes + 16ull * shape.frameSize) / 8 + 1, 0);
				*reinterpret_cast<std::uint32_t*>(PageBase(i)) = shape.pageBytes;
			}
			_pageEntries.assign(shape.pages * 2, 0);
			for (std::uint32_t i = 0; i < shape.pages; ++i)
			{
				_pageEntries[i * 2] = reinterpret_cast<std::uint64_t>(PageBase(i));
			}
			const bool inlined = shape.inlinePages && shape.pages <= 3;
			At<std::uint32_t>(StackLayout::kPages) =
			    inlined ? (StackLayout::kInline | 3u) : static_cast<std::uint32_t>(shape.pages);
			if (inlined)
			{
				std::memcpy(Bytes() + StackLayout::kPages + 8, _pageEntries.data(), shape.pages * 16);
			}
			else
			{
				At<std::uint64_t*>(StackLayout::kPages + 8) = _pageEntries.data();
			}
			At<std::uint32_t>(StackLayout::kPageCount) = shape.pages;
			At<std::uint32_t>(StackLayout::kStackId) = 0x51AC;

			if (shape.framePage < shape.pages)
			{
				_frame = PageBase(shape.framePage) + 4 + shape.frameOffset;
			}
			else
			{
				_outside.assign((FrameLayout::kBytes + 16 * shape.frameSize) / 8 + 1, 0);
				_frame = reinterpret_cast<std::uint8_t*>(_outside.data());
			}
			FrameAt<void*>(FrameLayout::kParent) = Bytes();
			FrameAt<std::uint32_t>(FrameLayout::kSize) = shape.frameSize;
			At<std::uint8_t*>(StackLayout::kTop) = _frame;
		}

		// Argument `index` of the frame; the caller keeps within the page.
		Var& Arg(std::uint32_t index)
		{
			return *reinterpret_cast<Var*>(_frame + FrameLayout::kBytes + 16 * index);
		}
		Var& Result() { return At<Var>(StackLayout::kReturnValue); }
		void* Stack() { return Bytes(); }
		void* Frame() { return _frame; }
		// Whether argument slots [0, count) of the frame lie inside its page.
		bool FitsInPage(std::uint32_t count) const
		{
			return _shape.framePage < _shape.pages &&
			       _shape.frameOffset + FrameLayout::kBytes + 16ull * count <= _shape.pageBytes;
		}

		// 97746: Variable& Stack::GetStackFrameVariable(const StackFrame* frame, uint32 index, uint32 page)
		static Var* GetStackFrameVariable(std::uint8_t* stack, const std::uint8_t* frame, std::uint32_t index,
		                                  std::uint32_t page)
		{
			thread_local Var dummy;
			dummy = {};
			if (*reinterpret_cast<std::uint8_t* const*>(frame + FrameLayout::kParent) != stack)
			{
				Fault("GetStackFrameVariable with a frame of another stack");
				return &dummy;
			}
			const std::uint32_t size = *reinterpret_cast<const std::uint32_t*>(frame + FrameLayout::kSize);
			if (index >= size)
			{
				Fault("GetStackFrameVariable past the frame's " + std::to_string(size) +
				      " variables: " + std::to_string(index));
				return &dummy;
			}
			const std::uint32_t capacity = *reinterpret_cast<std::uint32_t*>(stack + StackLayout::kPages);
			const std::uint32_t count = *reinterpret_cast<std::uint32_t*>(stack + StackLayout::kPageCount);
			const auto* entries =
			    (capacity & StackLayout::kInline) != 0
			        ? reinterpret_cast<const std::uint64_t*>(stack + StackLayout::kPages + 8)
			        : *reinterpret_cast<const std::uint64_t* const*>(stack + StackLayout::kPages + 8);
			if (page >= count)
			{
				Fault("GetStackFrameVariable with page " + std::to_string(page) + " of " +
				      std::to_string(count));
				return &dummy;
			}
			const auto* memory = reinterpret_cast<const std::uint8_t*>(entries[page * 2]);
			const std::uint32_t bytes = *reinterpret_cast<const std::uint32_t*>(memory);
			const auto* variable = frame + FrameLayout::kBytes + 16ull * index;
			if (frame < memory + 4 || variable + 16 > memory + 4 + bytes)
			{
				Fault("GetStackFrameVariable with a page that does not hold the frame's variable");
				return &dummy;
			}
			return reinterpret_cast<Var*>(const_cast<std::uint8_t*>(variable));
		}

		// 97923: the game's NativeFunctionBase::Call(this, stack, logger, vm, inTasklet): here only
		// what a native needs of it: the stub check and the dispatch of the stack's top frame.
		struct ForwardedCall
		{
			void* function;
			void* const* stack;
			void* logger;
			void* vm;
			bool inTasklet;
		};
		static inline thread_local ForwardedCall lastCall{}; // of this thread
		FAKE_GAME_CALLS_PLUGIN static std::uint32_t NativeCall(void* function, void* const* stack,
		                                                       void* logger, void* vm, bool inTasklet)
		{
			lastCall = {function, stack, logger, vm, inTasklet};
			if (!Slot<bool (*)(void*)>(function, 0x15)(function))
			{
				return 4;
			}
			auto* bytes = static_cast<std::uint8_t*>(*stack);
			auto* frame = *reinterpret_cast<std::uint8_t**>(bytes + StackLayout::kTop);
			using Dispatch =
			    bool (*)(void*, void* self, void* vm, std::uint32_t stackId, void* result, const void* frame);
			const bool done = Slot<Dispatch>(function, 0x16)(
			    function, frame + FrameLayout::kSelf, vm,
			    *reinterpret_cast<std::uint32_t*>(bytes + StackLayout::kStackId),
			    bytes + StackLayout::kReturnValue, frame);
			return done ? 0 : 4;
		}

	private:
		std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(_stack.data()); }
		std::uint8_t* PageBase(std::uint32_t i)
		{
			return reinterpret_cast<std::uint8_t*>(_pages[i].data()) + 4;
		}
		template <class T> T& At(std::size_t offset) { return *reinterpret_cast<T*>(Bytes() + offset); }
		template <class T> T& FrameAt(std::size_t offset) { return *reinterpret_cast<T*>(_frame + offset); }

		Shape _shape;
		std::vector<std::uint64_t> _stack;
		std::vector<std::vector<std::uint64_t>> _pages;
		std::vector<std::uint64_t> _pageEntries;
		std::vector<std::uint64_t> _outside;
		std::uint8_t* _frame = nullptr;
	};

	// Every game item of the kit, by ID, for the fake host's database.
	inline std::map<std::uint64_t, std::uintptr_t> Addresses()
	{
		auto at = [](auto item) { return reinterpret_cast<std::uintptr_t>(item); };
		return {
		    {11045, at(&Heap::GetSingleton)},
		    {66859, at(&Heap::Allocate)},
		    {66861, at(&Heap::Deallocate)},
		    {67819, at(&StringPool::Intern)},
		    {67847, at(&StringPool::Release)},
		    {97923, at(&CallStack::NativeCall)},
		    {97746, at(&CallStack::GetStackFrameVariable)},
		    {97463, at(&ScriptObject::GetHandle)},
		    {97469, at(&ScriptObject::DecRef)},
		};
	}
} // namespace Visora::testing::game
