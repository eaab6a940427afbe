#include "ScriptCall.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "Actors.h"
#include "Output.h"

namespace sim::vm
{
	namespace
	{
		// Never a real type: a result still of this type after a call was never written.
		constexpr TypeInfo kUnwritten = 1;

		struct Word
		{
			std::string_view raw; // as typed, quotes included
			std::string text;     // a quoted word's text without quotes and escapes
			bool quoted = false;
		};

		bool IsSpace(char c)
		{
			return c == ' ' || c == '\t';
		}

		std::string Lower(std::string_view text)
		{
			std::string lower(text);
			for (char& c : lower)
			{
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return lower;
		}

		// Splits into words, a double-quoted text being one word; false with `error` for a broken one.
		bool SplitWords(std::string_view text, std::vector<Word>& words, std::string& error)
		{
			std::size_t i = 0;
			for (;;)
			{
				while (i < text.size() && IsSpace(text[i]))
				{
					++i;
				}
				if (i == text.size())
				{
					return true;
				}
				const std::size_t start = i;
				Word word;
				if (text[i] != '"')
				{
					while (i < text.size() && !IsSpace(text[i]))
					{
						++i;
					}
					word.raw = text.substr(start, i - start);
					word.text = word.raw;
					words.push_back(std::move(word));
					continue;
				}
				word.quoted = true;
				bool closed = false;
				for (++i; i < text.size() && !closed;)
				{
					const char c = text[i++];
					if (c == '"')
					{
						closed = true;
					}
					else if (c == '\\' && i < text.size() && std::strchr("\"\\nt", text[i]) != nullptr)
					{
						const char escaped = text[i++];
						word.text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
					}
					else
					{
						word.text += c;
					}
				}
				const std::string number = std::to_string(words.size() + 1);
				if (!closed)
				{
					error = "argument " + number + " (" + std::string(text.substr(start)) +
					        ") has no closing quote";
					return false;
				}
				if (i < text.size() && !IsSpace(text[i]))
				{
					std::size_t end = i;
					while (end < text.size() && !IsSpace(text[end]))
					{
						++end;
					}
					error = "argument " + number + " (" + std::string(text.substr(start, end - start)) +
					        ") goes on after its closing quote";
					return false;
				}
				word.raw = text.substr(start, i - start);
				words.push_back(std::move(word));
			}
		}

		std::string Quote(std::string_view text)
		{
			std::string quoted = "\"";
			for (const char c : text)
			{
				switch (c)
				{
					case '"':
						quoted += "\\\"";
						break;
					case '\\':
						quoted += "\\\\";
						break;
					case '\n':
						quoted += "\\n";
						break;
					case '\t':
						quoted += "\\t";
						break;
					default:
						quoted += c;
				}
			}
			return quoted + "\"";
		}

		// What a parameter of `type` takes, for a refusal: "an Int (a decimal 32-bit integer)".
		std::string Expected(const VirtualMachine& vm, TypeInfo type)
		{
			switch (type)
			{
				case TypeCode::kNone:
					return "None (the parameter's type is None)";
				case TypeCode::kString:
					return "a String (a double-quoted text, or notext)";
				case TypeCode::kInt:
					return "an Int (a decimal 32-bit integer)";
				case TypeCode::kFloat:
					return "a Float (a decimal number)";
				case TypeCode::kBool:
					return "a Bool (true or false)";
				default:
					break;
			}
			if (const ObjectType* objectType = vm.FindObjectType(type))
			{
				const std::string name = objectType->name;
				return (std::strchr("AEIOU", name.front()) != nullptr ? "an " : "a ") + name +
				       " (an actor's name or None)";
			}
			return "a value of " + vm.TypeName(type) + ", which no script can give";
		}

		// Types one word for a parameter of `type`; false when it does not fit.
		bool TypeArgument(VirtualMachine& vm, TypeInfo type, const Word& word, Variable& out,
		                  std::string& shown)
		{
			out.type = type;
			out.value.handle = 0;
			const std::string& text = word.text;
			const std::string lower = Lower(text);
			switch (type)
			{
				case TypeCode::kNone:
					shown = "None";
					return !word.quoted && lower == "none";
				case TypeCode::kString:
					if (!word.quoted)
					{
						shown = "notext";
						return lower == "notext";
					}
					out.value.s = vm.Intern(text);
					shown = Quote(text);
					return true;
				case TypeCode::kInt:
				{
					const auto [end, error] =
					    std::from_chars(text.data(), text.data() + text.size(), out.value.i);
					shown = std::to_string(out.value.i);
					return !word.quoted && !text.empty() && error == std::errc() &&
					       end == text.data() + text.size();
				}
				case TypeCode::kFloat:
				{
					const auto [end, error] =
					    std::from_chars(text.data(), text.data() + text.size(), out.value.f);
					shown = FormatFloat(out.value.f);
					return !word.quoted && !text.empty() && error == std::errc() &&
					       end == text.data() + text.size() && std::isfinite(out.value.f);
				}
				case TypeCode::kBool:
					out.value.b = lower == "true" ? 1 : 0;
					shown = lower == "true" ? "true" : "false";
					return !word.quoted && (lower == "true" || lower == "false");
				default:
					break;
			}
			if (vm.FindObjectType(type) == nullptr || word.quoted)
			{
				return false;
			}
			if (lower == "none")
			{
				shown = "None";
				return true;
			}
			const Actor* actor = FindActor(text);
			if (actor == nullptr)
			{
				return false;
			}
			out.value.handle = HandleOf(*actor);
			shown = actor->name();
			return true;
		}
	} // namespace

	std::string Declaration(const VirtualMachine& vm, const Binding& binding)
	{
		std::string text = binding.className + "." + binding.name + "(";
		for (std::size_t i = 0; i < binding.paramTypes.size(); ++i)
		{
			text += (i == 0 ? "" : ", ") + vm.TypeName(binding.paramTypes[i]);
		}
		return text + ")";
	}

	PreparedCall PrepareCall(VirtualMachine& vm, std::string_view className, std::string_view functionName,
	                         std::string_view arguments)
	{
		PreparedCall call;
		const std::string typed = std::string(className) + "." + std::string(functionName);
		call.binding = vm.FindBinding(className, functionName);
		if (call.binding == nullptr)
		{
			call.refusal =
			    "script: " + typed + " refused: " +
			    (vm.HasClass(className)
			         ? "class " + std::string(className) + " has no native " + std::string(functionName)
			         : "no native of class " + std::string(className) + " is bound") +
			    " (see natives)";
			return call;
		}
		const Binding& binding = *call.binding;
		const std::string name = binding.className + "." + binding.name;
		const std::string declared = "; the native is " + Declaration(vm, binding);
		if (!binding.isStatic)
		{
			call.refusal = "script: " + name +
			               " refused: it is not static, and a script here calls natives only as global "
			               "functions, without an object" +
			               declared;
			return call;
		}

		std::vector<Word> words;
		std::string error;
		if (!SplitWords(arguments, words, error))
		{
			call.refusal = "script: " + name + " refused: " + error + declared;
			return call;
		}
		if (words.size() != binding.paramTypes.size())
		{
			call.refusal = "script: " + name + " refused: " + std::to_string(words.size()) +
			               (words.size() == 1 ? " argument" : " arguments") + " given" + declared;
			return call;
		}
		for (std::size_t i = 0; i < words.size(); ++i)
		{
			Variable arg{};
			std::string shown;
			if (!TypeArgument(vm, binding.paramTypes[i], words[i], arg, shown))
			{
				call.refusal = "script: " + name + " refused: argument " + std::to_string(i + 1) + " (" +
				               std::string(words[i].raw) + ") is not " + Expected(vm, binding.paramTypes[i]) +
				               declared;
				call.args.clear();
				call.shownArgs.clear();
				return call;
			}
			call.args.push_back(arg);
			call.shownArgs += (i == 0 ? "" : ", ") + shown;
		}
		return call;
	}

	std::string RunCall(VirtualMachine& vm, const PreparedCall& call)
	{
		const Binding& binding = *call.binding;
		const std::string head =
		    "script: " + binding.className + "." + binding.name + "(" + call.shownArgs + ")";
		Variable result{};
		result.type = kUnwritten;
		result.value.handle = 0;
		const Variable untouched = result;
		bool answered = false;
		// A plug-in must not let an exception out of a native; if one does, say so rather than end.
		try
		{
			answered = binding.function->Call(&vm, call.args.data(),
			                                  static_cast<std::uint32_t>(call.args.size()), &result);
		}
		catch (const std::exception& e)
		{
			return head + ": the native let an exception out (" + e.what() + ")";
		}
		catch (...)
		{
			return head + ": the native let an exception out";
		}
		if (!answered)
		{
			const bool written = std::memcmp(&result, &untouched, sizeof(result)) != 0;
			return head + ": Call answered false" + (written ? ", and it wrote the result anyway" : "");
		}
		if (result.type == kUnwritten)
		{
			return head + ": Call answered true but wrote no result";
		}
		std::string line = head + " = " + ShowValue(vm, result);
		if (result.type != TypeCode::kNone)
		{
			line += " (" + vm.TypeName(result.type) + ")";
		}
		if (result.type != binding.returnType)
		{
			line += ", but the native declares " + vm.TypeName(binding.returnType);
		}
		return line;
	}

	std::string ShowValue(const VirtualMachine& vm, const Variable& value)
	{
		switch (value.type)
		{
			case TypeCode::kNone:
				return "None";
			case TypeCode::kString:
				return value.value.s == nullptr ? "notext" : Quote(value.value.s);
			case TypeCode::kInt:
				return std::to_string(value.value.i);
			case TypeCode::kFloat:
				return FormatFloat(value.value.f);
			case TypeCode::kBool:
				return value.value.b == 0   ? "false"
				       : value.value.b == 1 ? "true"
				                            : "not a Bool (byte " + std::to_string(value.value.b) + ")";
			default:
				break;
		}
		if (vm.FindObjectType(value.type) == nullptr)
		{
			return "a value of " + vm.TypeName(value.type);
		}
		if (value.value.handle == 0)
		{
			return "None";
		}
		if (const Actor* actor = ActorOfHandle(value.value.handle))
		{
			return actor->name();
		}
		char text[64];
		std::snprintf(text, sizeof(text), "handle 0x%016llX of no actor",
		              static_cast<unsigned long long>(value.value.handle));
		return text;
	}
} // namespace sim::vm
