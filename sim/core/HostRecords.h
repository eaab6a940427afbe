#pragma once

// The face records as the host owns them. The plug-in has its own view of these layouts; the two are
// kept apart on purpose and each is pinned to the host's offsets, so a wrong offset cannot pass by
// agreeing with itself.

#include <cstddef>
#include <cstdint>

namespace sim
{
	struct FaceAnimationState;

	// Calls of a virtual slot that the plug-in must never call end the process with a message naming
	// the slot, so a wrong slot number shows at once instead of running the wrong code.
	[[noreturn]] void UnexpectedVirtualCall(const char* className, int slot);

#define SIM_RESERVED_VIRTUAL(className, slot)                                                                \
	virtual void Reserved##slot()                                                                            \
	{                                                                                                        \
		UnexpectedVirtualCall(#className, slot);                                                             \
	}

#define SIM_RESERVED_VIRTUALS_10(className, tens)                                                            \
	SIM_RESERVED_VIRTUAL(className, tens##0)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##1)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##2)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##3)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##4)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##5)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##6)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##7)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##8)                                                                 \
	SIM_RESERVED_VIRTUAL(className, tens##9)

	// One counted array of float weights. Slot 10 is Advance and slot 11 IsActive; under the Itanium
	// C++ ABI (mingw's g++) the virtual destructor fills slots 0 and 1, the reserved ones 2 to 9.
	class WeightSet
	{
	public:
		WeightSet() = default;
		WeightSet(const WeightSet&) = delete;
		WeightSet& operator=(const WeightSet&) = delete;
		virtual ~WeightSet() = default;
		SIM_RESERVED_VIRTUAL(WeightSet, 2)
		SIM_RESERVED_VIRTUAL(WeightSet, 3)
		SIM_RESERVED_VIRTUAL(WeightSet, 4)
		SIM_RESERVED_VIRTUAL(WeightSet, 5)
		SIM_RESERVED_VIRTUAL(WeightSet, 6)
		SIM_RESERVED_VIRTUAL(WeightSet, 7)
		SIM_RESERVED_VIRTUAL(WeightSet, 8)
		SIM_RESERVED_VIRTUAL(WeightSet, 9)
		// Slot 10. Counts the call in the owning record and checks that `context` is the record's
		// advanceContext.
		virtual void Advance(float dt, std::uint64_t context);
		// Slot 11. A set is active while any of its weights is non-zero.
		virtual bool IsActive();

		// Host data: the record that holds this set (null for a set outside a record).
		FaceAnimationState* owner = nullptr;
		float* weights = nullptr;
		std::uint32_t count = 0;
		std::uint8_t applied = 1;
		std::uint8_t reserved[3] = {};

		void Attach(FaceAnimationState* record, float* storage, std::uint32_t elementCount)
		{
			owner = record;
			weights = storage;
			count = elementCount;
		}
	};

	// The host's recursive lock: the holder's system thread id and how often it holds it.
	struct RecursiveSpinLock
	{
		std::uint32_t owner = 0;
		std::uint32_t lockCount = 0;

		// True when the calling thread holds the lock.
		bool HeldByCurrentThread() const;
	};

	// The host's own protocol on a record's lock, the one the plug-in follows too: claim the count,
	// then name the owner; the holder may take it again; the last release clears the owner, then
	// the count.
	class [[nodiscard]] RecordLock
	{
	public:
		explicit RecordLock(RecursiveSpinLock& lock);
		~RecordLock();
		RecordLock(const RecordLock&) = delete;
		RecordLock& operator=(const RecordLock&) = delete;

	private:
		RecursiveSpinLock& _lock;
	};

	// How many weights each kind of set has in the host.
	inline constexpr std::uint32_t kExpressionCount = 17;
	inline constexpr std::uint32_t kModifierCount = 17;
	inline constexpr std::uint32_t kPhonemeCount = 16;
	inline constexpr std::uint32_t kPassThroughCount = 8;

	// The host's per-face animation record. Fields from +0x228 on are the simulator's own
	// bookkeeping, which the plug-in never touches; docs/host-abi.md describes them.
	struct FaceAnimationState
	{
		std::uint8_t hostHeader[0x18] = {};
		std::uint64_t advanceContext = 0;
		WeightSet expressionSource;
		WeightSet expressionOverride;
		WeightSet modifierOverride;
		WeightSet phonemeOverride;
		WeightSet passThroughInput;
		WeightSet expressionOutput;
		WeightSet modifierSource;
		WeightSet modifierOutput;
		WeightSet phonemeSource;
		WeightSet phonemeOutput;
		WeightSet unusedSet; // the host's; the plug-in leaves it alone
		WeightSet passThroughOutput;
		std::uint8_t gap1A0[0x1C] = {};
		float eyeHeading = 0.0f;
		float eyePitch = 0.0f;
		std::uint8_t gap1C4[0x10] = {};
		float eyeTargetHeading = 0.0f;
		float eyeTargetPitch = 0.0f;
		std::uint8_t gap1DC[0x24] = {};
		std::int32_t blinkState = 0;
		float blinkTimer = 0.0f;
		float eyeOffsetTimer = 0.0f;
		float eyeHeadingOffset = 0.0f;
		float eyePitchOffset = 0.0f;
		std::uint8_t gap214[3] = {};
		std::uint8_t changed = 0;
		std::uint8_t gap218[2] = {};
		std::uint8_t holdEyesClosed = 0;
		std::uint8_t gap21B[3] = {};
		std::uint8_t forceChanged = 0;
		std::uint8_t gap21F = 0;
		RecursiveSpinLock lock;
		// Simulator bookkeeping.
		std::uint32_t resetCount = 0;
		std::uint32_t resetsWithoutLock = 0;
		std::uint32_t advanceCalls = 0;
		std::uint32_t advanceWrongContext = 0;
		// The arguments of the latest face reset (meaningful once resetCount > 0).
		float lastResetValue = 0.0f;
		std::uint8_t lastResetFlags[4] = {};
	};

	// Where each set lives, for printing and for tests; in record order.
	struct WeightSetSlot
	{
		const char* name;
		WeightSet FaceAnimationState::*member;
	};
	inline constexpr WeightSetSlot kWeightSetSlots[] = {
	    {"expressionSource", &FaceAnimationState::expressionSource},
	    {"expressionOverride", &FaceAnimationState::expressionOverride},
	    {"modifierOverride", &FaceAnimationState::modifierOverride},
	    {"phonemeOverride", &FaceAnimationState::phonemeOverride},
	    {"passThroughInput", &FaceAnimationState::passThroughInput},
	    {"expressionOutput", &FaceAnimationState::expressionOutput},
	    {"modifierSource", &FaceAnimationState::modifierSource},
	    {"modifierOutput", &FaceAnimationState::modifierOutput},
	    {"phonemeSource", &FaceAnimationState::phonemeSource},
	    {"phonemeOutput", &FaceAnimationState::phonemeOutput},
	    {"unusedSet", &FaceAnimationState::unusedSet},
	    {"passThroughOutput", &FaceAnimationState::passThroughOutput},
	};

// offsetof on these records is what the host's layout means; g++ supports it for classes with a
// virtual table and only warns that the standard does not promise it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
	static_assert(sizeof(WeightSet) == 0x20);
	static_assert(offsetof(WeightSet, owner) == 0x08);
	static_assert(offsetof(WeightSet, weights) == 0x10);
	static_assert(offsetof(WeightSet, count) == 0x18);
	static_assert(offsetof(WeightSet, applied) == 0x1C);

	static_assert(sizeof(RecursiveSpinLock) == 8);
	static_assert(offsetof(RecursiveSpinLock, owner) == 0x0);
	static_assert(offsetof(RecursiveSpinLock, lockCount) == 0x4);

	static_assert(sizeof(FaceAnimationState) == 0x240);
	static_assert(offsetof(FaceAnimationState, advanceContext) == 0x18);
	static_assert(offsetof(FaceAnimationState, expressionSource) == 0x20);
	static_assert(offsetof(FaceAnimationState, expressionOverride) == 0x40);
	static_assert(offsetof(FaceAnimationState, modifierOverride) == 0x60);
	static_assert(offsetof(FaceAnimationState, phonemeOverride) == 0x80);
	static_assert(offsetof(FaceAnimationState, passThroughInput) == 0xA0);
	static_assert(offsetof(FaceAnimationState, expressionOutput) == 0xC0);
	static_assert(offsetof(FaceAnimationState, modifierSource) == 0xE0);
	static_assert(offsetof(FaceAnimationState, modifierOutput) == 0x100);
	static_assert(offsetof(FaceAnimationState, phonemeSource) == 0x120);
	static_assert(offsetof(FaceAnimationState, phonemeOutput) == 0x140);
	static_assert(offsetof(FaceAnimationState, unusedSet) == 0x160);
	static_assert(offsetof(FaceAnimationState, passThroughOutput) == 0x180);
	static_assert(offsetof(FaceAnimationState, eyeHeading) == 0x1BC);
	static_assert(offsetof(FaceAnimationState, eyePitch) == 0x1C0);
	static_assert(offsetof(FaceAnimationState, eyeTargetHeading) == 0x1D4);
	static_assert(offsetof(FaceAnimationState, eyeTargetPitch) == 0x1D8);
	static_assert(offsetof(FaceAnimationState, blinkState) == 0x200);
	static_assert(offsetof(FaceAnimationState, blinkTimer) == 0x204);
	static_assert(offsetof(FaceAnimationState, eyeOffsetTimer) == 0x208);
	static_assert(offsetof(FaceAnimationState, eyeHeadingOffset) == 0x20C);
	static_assert(offsetof(FaceAnimationState, eyePitchOffset) == 0x210);
	static_assert(offsetof(FaceAnimationState, changed) == 0x217);
	static_assert(offsetof(FaceAnimationState, holdEyesClosed) == 0x21A);
	static_assert(offsetof(FaceAnimationState, forceChanged) == 0x21E);
	static_assert(offsetof(FaceAnimationState, lock) == 0x220);
	static_assert(offsetof(FaceAnimationState, resetCount) == 0x228);
#pragma GCC diagnostic pop
} // namespace sim
