// The type rules of the subset, as the game's compiler applies them: Int goes to Float, any value
// to String and to Bool, an object to any script it extends, None to any object or array.

#include "Types.h"

#include <array>
#include <set>

#include "Lexer.h"
#include "Parser.h"

namespace pex
{
	namespace
	{
		constexpr std::array<std::string_view, 4> kBasicTypes = {"Int", "Float", "Bool", "String"};
	} // namespace

	bool Types::IsBasic(std::string_view type)
	{
		for (const auto basic : kBasicTypes)
		{
			if (type == basic)
			{
				return true;
			}
		}
		return false;
	}

	bool Types::Same(std::string_view a, std::string_view b)
	{
		return lex::EqualsNoCase(a, b);
	}

	void Types::SetOwn(const ast::ScriptDecl* own)
	{
		own_ = own;
		if (reading_.empty() && own != nullptr)
		{
			reading_.push_back(own->name);
		}
	}

	std::string Types::Canonical(std::string_view word)
	{
		for (const auto basic : kBasicTypes)
		{
			if (lex::EqualsNoCase(word, basic))
			{
				return std::string(basic);
			}
		}
		if (own_ != nullptr && lex::EqualsNoCase(word, own_->name))
		{
			return own_->name;
		}
		for (const auto& name : reading_)
		{
			if (lex::EqualsNoCase(word, name))
			{
				return name;
			}
		}
		if (const auto* script = Find(word))
		{
			return script->name;
		}
		for (const auto type : kObjectTypes)
		{
			if (lex::EqualsNoCase(word, type))
			{
				return std::string(type);
			}
		}
		return {};
	}

	std::string Types::KnownTypes() const
	{
		std::string list;
		std::vector<std::string_view> all(kBasicTypes.begin(), kBasicTypes.end());
		all.insert(all.end(), kObjectTypes.begin(), kObjectTypes.end());
		for (std::size_t i = 0; i < all.size(); ++i)
		{
			list += i == 0 ? "" : (i + 1 == all.size() ? " and " : ", ");
			list += all[i];
		}
		return list + (finder_ ? ", or a script on the import path" : "");
	}

	const ast::ScriptDecl* Types::Find(std::string_view name)
	{
		if (own_ != nullptr && lex::EqualsNoCase(name, own_->name))
		{
			return own_;
		}
		if (!finder_ || name.empty())
		{
			return nullptr;
		}
		const auto key = lex::Lowered(name);
		if (const auto it = imported_.find(key); it != imported_.end())
		{
			return it->second.get();
		}
		imported_[key] = nullptr; // a script that reaches itself again while read finds nothing
		const auto source = finder_(name);
		if (!source)
		{
			return nullptr;
		}
		const std::string fileName = std::string(name) + ".psc";
		// Read with this same table, so that what it names is read once; the compiled script stays
		// the own one.
		const auto* own = own_;
		reading_.emplace_back(name);
		try
		{
			auto script = std::make_unique<ast::ScriptDecl>(parse::Parse(*source, fileName, *this, true));
			own_ = own;
			reading_.pop_back();
			imported_[key] = std::move(script);
		}
		catch (const lex::Failure& failure)
		{
			own_ = own;
			reading_.pop_back();
			throw ImportFailure{fileName + "(" + std::to_string(failure.line) + "," +
			                    std::to_string(failure.column) + "): " + failure.message};
		}
		return imported_[key].get();
	}

	bool Types::Extends(std::string_view child, std::string_view ancestor)
	{
		std::set<std::string> seen;
		std::string current(child);
		while (!current.empty() && seen.insert(lex::Lowered(current)).second)
		{
			if (Same(current, ancestor))
			{
				return true;
			}
			const auto* script = Find(current);
			current = script == nullptr ? "" : script->parent;
		}
		return false;
	}

	bool Types::Assignable(std::string_view from, std::string_view to, bool& needsCast)
	{
		needsCast = false;
		if (Same(from, to))
		{
			return true;
		}
		if (from == "None")
		{
			return IsObject(to) || IsArray(to);
		}
		if (to == "String" || to == "Bool" || (from == "Int" && to == "Float"))
		{
			needsCast = true;
			return true;
		}
		return IsObject(from) && IsObject(to) && Extends(from, to);
	}

	bool Types::Castable(std::string_view from, std::string_view to)
	{
		bool needsCast = false;
		if (Assignable(from, to, needsCast))
		{
			return true;
		}
		if (IsNumeric(to))
		{
			return IsBasic(from);
		}
		// Down a script's line, or to a script that may be the object's at run time.
		return IsObject(from) && IsObject(to) && (Extends(to, from) || Extends(from, to));
	}
} // namespace pex
