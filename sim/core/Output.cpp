/*
 * Formats a whole message into a string first, then writes it with its line break and flushes, so
 * a report leaves as one line; floats get one fixed spelling.
 */
#include "Output.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace sim
{
	namespace
	{
		std::string FormatV(const char* format, va_list args)
		{
			va_list copy;
			// Measuring uses up a va_list, so it works on a copy.
			va_copy(copy, args);
			const int length = std::vsnprintf(nullptr, 0, format, copy);
			va_end(copy);
			if (length < 0)
			{
				return std::string("(unprintable: ") + format + ")";
			}
			std::string text(static_cast<std::size_t>(length), '\0');
			// The extra byte is the string's own terminator.
			std::vsnprintf(text.data(), text.size() + 1, format, args);
			return text;
		}

		void WriteLine(std::FILE* stream, const std::string& text)
		{
			std::fwrite(text.data(), 1, text.size(), stream);
			std::fputc('\n', stream);
			std::fflush(stream);
		}
	} // namespace

	void PrintLine(const char* format, ...)
	{
		va_list args;
		va_start(args, format);
		const std::string text = FormatV(format, args);
		va_end(args);
		// Flushing the other stream first keeps lines in order where both share one destination.
		std::fflush(stderr);
		WriteLine(stdout, text);
	}

	void PrintError(const char* format, ...)
	{
		va_list args;
		va_start(args, format);
		const std::string text = "error: " + FormatV(format, args);
		va_end(args);
		std::fflush(stdout);
		WriteLine(stderr, text);
	}

	std::string FormatFloat(float value)
	{
		// Spelled out, as C runtimes print them differently.
		if (std::isnan(value))
		{
			return std::signbit(value) ? "-nan" : "nan";
		}
		if (std::isinf(value))
		{
			return value < 0 ? "-inf" : "inf";
		}
		char buffer[64];
		std::snprintf(buffer, sizeof(buffer), "%.4f", static_cast<double>(value));
		// Catches negative zero and small negatives alike: -0.00001 also rounds to this text.
		if (std::strcmp(buffer, "-0.0000") == 0)
		{
			return "0.0000";
		}
		return buffer;
	}
} // namespace sim
