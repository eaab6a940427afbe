#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace Visora
{
	// A float array for one stage of a face update, left as it is: on the stack up to `Inline`
	// elements, on the heap only beyond. The stage writes every element before it reads one.
	template <std::size_t Inline = 64> class WorkArray
	{
	public:
		explicit WorkArray(std::size_t size) : _size(size)
		{
			if (size > Inline)
			{
				_heap.reset(new (std::nothrow) float[size]);
				_data = _heap.get();
			}
		}

		WorkArray(const WorkArray&) = delete;
		WorkArray& operator=(const WorkArray&) = delete;

		// False when the heap could not give the array.
		explicit operator bool() const noexcept { return _data != nullptr; }
		float* data() noexcept { return _data; }
		const float* data() const noexcept { return _data; }
		std::size_t size() const noexcept { return _size; }
		float& operator[](std::size_t i) noexcept { return _data[i]; }
		const float& operator[](std::size_t i) const noexcept { return _data[i]; }

	private:
		float _onStack[Inline];
		std::unique_ptr<float[]> _heap;
		float* _data = _onStack;
		std::size_t _size;
	};
} // namespace Visora
