#include "ScriptVM.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "Actors.h"
#include "HostItems.h"
#include "Output.h"
#include "ScriptDeclarations.h"

namespace sim::vm
{
	namespace
	{
		std::atomic<bool> g_trace{false};
		VirtualMachine* g_scriptVm = nullptr;

		const char* OrEmpty(const char* text)
		{
			return text == nullptr ? "" : text;
		}
	} // namespace

	VirtualMachine::VirtualMachine(bool withActorType) : _hasActorType(withActorType) {}

	VirtualMachine::~VirtualMachine()
	{
		for (Binding& binding : _bindings)
		{
			delete binding.function;
		}
	}

	bool VirtualMachine::RegisterFunction(IFunction* function)
	{
		if (function == nullptr)
		{
			PrintLine("vm: RegisterFunction called without a function; refused");
			return false;
		}
		const std::string className = OrEmpty(function->GetObjectTypeName());
		const std::string name = OrEmpty(function->GetName());
		if (g_trace)
		{
			PrintLine("vm: slot 24 RegisterFunction(%s.%s)", className.c_str(), name.c_str());
		}
		if (className.empty() || name.empty())
		{
			PrintLine(
			    "vm: a function without a class or a name (\"%s.%s\") is refused and its object deleted",
			    className.c_str(), name.c_str());
			delete function;
			return false;
		}
		if (FindBinding(className, name) != nullptr)
		{
			PrintLine("vm: %s.%s is bound already; the second registration is refused and its object deleted",
			          className.c_str(), name.c_str());
			delete function;
			return false;
		}
		Binding binding{function,
		                className,
		                name,
		                {},
		                function->GetReturnType(),
		                function->IsStatic(),
		                function->IsLatent()};
		const std::uint32_t count = function->GetParamCount();
		for (std::uint32_t i = 0; i < count; ++i)
		{
			binding.paramTypes.push_back(function->GetParamType(i));
		}
		// The native stays the VM's either way, as the slot promises; only scripts' reach depends on
		// the declaration.
		binding.declared = CheckDeclaration(*this, binding);
		_bindings.push_back(std::move(binding));
		return true;
	}

	bool VirtualMachine::GetTypeForFormType(std::uint32_t formType, TypeInfo* type)
	{
		const bool known = formType == kActorFormType && _hasActorType && type != nullptr;
		if (known)
		{
			*type = reinterpret_cast<TypeInfo>(&_actorType);
		}
		if (g_trace)
		{
			PrintLine("vm: slot 25 GetTypeForFormType(%u) = %s", formType, known ? "true" : "false");
		}
		return known;
	}

	void* VirtualMachine::GetObjectForHandle(std::uint64_t handle, std::uint32_t formType)
	{
		Actor* actor = formType == kActorFormType ? ActorOfHandle(handle) : nullptr;
		if (actor != nullptr && !actor->available())
		{
			actor = nullptr;
		}
		if (g_trace)
		{
			PrintLine("vm: slot 26 GetObjectForHandle(0x%016llX, %u) = %s",
			          static_cast<unsigned long long>(handle), formType,
			          actor == nullptr ? "null" : actor->name().c_str());
		}
		return actor;
	}

	const Binding* VirtualMachine::FindBinding(std::string_view className, std::string_view name) const
	{
		const auto it = std::ranges::find_if(
		    _bindings, [&](const Binding& b)
		    { return SameScriptName(b.className, className) && SameScriptName(b.name, name); });
		return it == _bindings.end() ? nullptr : &*it;
	}

	bool VirtualMachine::HasClass(std::string_view className) const
	{
		return std::ranges::any_of(_bindings,
		                           [&](const Binding& b) { return SameScriptName(b.className, className); });
	}

	void VirtualMachine::SetScripts(std::vector<pex::Script> scripts)
	{
		_scripts = std::move(scripts);
	}

	const pex::Script* VirtualMachine::FindScript(std::string_view className) const
	{
		const auto it = std::ranges::find_if(_scripts, [&](const pex::Script& script)
		                                     { return SameScriptName(script.name, className); });
		return it == _scripts.end() ? nullptr : &*it;
	}

	const pex::Function* VirtualMachine::FindDeclaration(std::string_view className,
	                                                     std::string_view name) const
	{
		const pex::Script* script = FindScript(className);
		if (script == nullptr)
		{
			return nullptr;
		}
		const auto it = std::ranges::find_if(script->functions, [&](const pex::Function& function)
		                                     { return SameScriptName(function.name, name); });
		return it == script->functions.end() ? nullptr : &*it;
	}

	const ObjectType* VirtualMachine::FindObjectType(TypeInfo type) const
	{
		return _hasActorType && type == reinterpret_cast<TypeInfo>(&_actorType) ? &_actorType : nullptr;
	}

	std::string VirtualMachine::TypeName(TypeInfo type) const
	{
		switch (type)
		{
			case TypeCode::kNone:
				return "None";
			case TypeCode::kString:
				return "String";
			case TypeCode::kInt:
				return "Int";
			case TypeCode::kFloat:
				return "Float";
			case TypeCode::kBool:
				return "Bool";
			default:
				break;
		}
		if (const ObjectType* objectType = FindObjectType(type))
		{
			return objectType->name;
		}
		return type < TypeCode::kFirstObjectType ? "unknown type " + std::to_string(type)
		                                         : std::string("unknown object type");
	}

	const char* VirtualMachine::Intern(std::string_view text)
	{
		auto it = _strings.find(text);
		if (it == _strings.end())
		{
			it = _strings.emplace(text).first;
		}
		return it->c_str();
	}

	bool SameScriptName(std::string_view a, std::string_view b)
	{
		return std::ranges::equal(a, b,
		                          [](char x, char y) {
			                          return std::tolower(static_cast<unsigned char>(x)) ==
			                                 std::tolower(static_cast<unsigned char>(y));
		                          });
	}

	std::uint64_t HandleOf(const Actor& actor)
	{
		return kActorHandleBase | actor.formId();
	}

	Actor* ActorOfHandle(std::uint64_t handle)
	{
		if ((handle & ~std::uint64_t{0xFFFF'FFFF}) != kActorHandleBase)
		{
			return nullptr;
		}
		const auto actors = Actors();
		const auto it = std::ranges::find(actors, static_cast<std::uint32_t>(handle), &Actor::formId);
		return it == actors.end() ? nullptr : *it;
	}

	VirtualMachine& CreateScriptVM(bool withActorType)
	{
		auto* runtime = new ScriptRuntime{};
		runtime->vm = new VirtualMachine(withActorType);
		g_scriptVm = runtime->vm;
		host::g_scriptRuntimeHolder = runtime;
		return *g_scriptVm;
	}

	VirtualMachine* ScriptVM()
	{
		return g_scriptVm;
	}

	void SetTrace(bool on)
	{
		g_trace = on;
	}
} // namespace sim::vm
