#pragma once

// What the hook tests need of the system beyond the engine: another thread whose handle
// DetourUpdateThread takes, and code memory that ends where the readable memory ends.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace detours_test
{
	// A thread that runs `body` until it returns, with a handle that DetourUpdateThread takes and
	// that can suspend it (Windows: a HANDLE with suspend, resume and context access; natively
	// its pthread_t).
	class OtherThread
	{
	public:
		explicit OtherThread(std::function<void()> body);
		OtherThread(const OtherThread&) = delete;
		OtherThread& operator=(const OtherThread&) = delete;
		~OtherThread();

		void* handle() const { return _handle; }
		// The system's id of the thread (natively its tid, as /proc names it).
		std::uint64_t systemId() const { return _systemId; }
		void Join();

	private:
		// The id is set by the thread itself, so it comes before the thread in construction.
		std::atomic<std::uint64_t> _systemId{0};
		void* _handle = nullptr;
		std::thread _thread;
	};

	// The calling thread's real handle (not the pseudo-handle); CloseOwnHandle gives it back.
	void* OwnRealHandle();
	void CloseOwnHandle(void* handle);

	// A handle that is not a thread's, where the system can tell (Windows: an event), else null.
	void* NonThreadHandle();
	void CloseNonThreadHandle(void* handle);

	// `size` bytes of readable, writable, executable memory (whole pages) followed by memory that
	// cannot be read.
	class CodeBeforeAGap
	{
	public:
		explicit CodeBeforeAGap(std::size_t size);
		CodeBeforeAGap(const CodeBeforeAGap&) = delete;
		CodeBeforeAGap& operator=(const CodeBeforeAGap&) = delete;
		~CodeBeforeAGap();

		std::uint8_t* begin() const { return _memory; }
		std::uint8_t* end() const { return _memory + _size; }

	private:
		std::uint8_t* _memory = nullptr;
		std::size_t _size = 0;
		std::size_t _reserved = 0;
	};
} // namespace detours_test
