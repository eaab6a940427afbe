/*
 * Loads compiled scripts from a folder and checks natives against what those scripts declare.
 * Loading is forgiving: a file that fails a check costs one printed line and is left out, and the
 * rest go on. Checking compares a native with its declaration point by point, prints the
 * differences on one line and sums them up as a Declared value. The call code relies on that
 * value, since it lets through only natives found to be as declared and then uses their parameter
 * types for the arguments.
 */
#include "ScriptDeclarations.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "Output.h"
#include "ScriptCall.h"

namespace sim::vm
{
	namespace
	{
		std::string Lower(std::string text)
		{
			for (char& c : text)
			{
				c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
			}
			return text;
		}

		// The type of a parameter; 0 there means the plug-in could not have the type, not None.
		std::string ParamTypeName(const VirtualMachine& vm, TypeInfo type)
		{
			return type == TypeCode::kNone ? "untyped" : vm.TypeName(type);
		}

		std::string NativeText(const VirtualMachine& vm, const Binding& binding)
		{
			return Declaration(vm, binding) + " -> " + vm.TypeName(binding.returnType);
		}
	} // namespace

	std::vector<pex::Script> ReadScripts(const std::filesystem::path& folder, const std::string& shown)
	{
		std::vector<std::filesystem::path> files;
		std::error_code error;
		// A folder that does not exist is not an error: the list stays empty and the line at the
		// end says there are no scripts. An error while looking or listing gives up the whole
		// load, even if some files were already found.
		if (std::filesystem::exists(folder, error))
		{
			for (const auto& entry : std::filesystem::directory_iterator(folder, error))
			{
				if (entry.is_regular_file() && Lower(entry.path().extension().string()) == ".pex")
				{
					files.push_back(entry.path());
				}
			}
		}
		if (error)
		{
			PrintLine("vm: cannot read %s: %s; no scripts loaded", shown.c_str(), error.message().c_str());
			return {};
		}
		// Directory order is unspecified, so sorting by name without letter case keeps the load
		// order and the printed list the same from run to run.
		std::ranges::sort(files, [](const auto& a, const auto& b)
		                  { return Lower(a.filename().string()) < Lower(b.filename().string()); });

		std::vector<pex::Script> scripts;
		for (const auto& file : files)
		{
			const std::string fileShown = shown + "/" + file.filename().string();
			std::ifstream in(file, std::ios::binary);
			if (!in)
			{
				PrintLine("vm: %s cannot be read (the file does not open); the VM goes on without it",
				          fileShown.c_str());
				continue;
			}
			const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
			                                      std::istreambuf_iterator<char>()};
			pex::Script script;
			try
			{
				script = pex::Read(bytes);
			}
			catch (const pex::ReadError& e)
			{
				PrintLine("vm: %s cannot be read (%s); the VM goes on without it", fileShown.c_str(),
				          e.what());
				continue;
			}
			const std::string stem = file.stem().string();
			// The script's own name must match its file name apart from letter case, so Foo.pex
			// may hold foo but not Bar.
			if (!SameScriptName(script.name, stem))
			{
				PrintLine("vm: %s holds the script %s, not %s; the VM goes on without it", fileShown.c_str(),
				          script.name.c_str(), stem.c_str());
				continue;
			}
			// Only a folder whose file names differ in letter case alone can give a script twice.
			if (std::ranges::any_of(scripts,
			                        [&](const pex::Script& s) { return SameScriptName(s.name, stem); }))
			{
				PrintLine("vm: %s is a second file of the script %s; the VM goes on without it",
				          fileShown.c_str(), script.name.c_str());
				continue;
			}
			scripts.push_back(std::move(script));
		}

		std::string names;
		for (const pex::Script& script : scripts)
		{
			names += (names.empty() ? "" : ", ") + script.name;
		}
		if (scripts.empty())
		{
			PrintLine("vm: no scripts in %s", shown.c_str());
		}
		else
		{
			PrintLine("vm: %zu script%s in %s: %s", scripts.size(), scripts.size() == 1 ? "" : "s",
			          shown.c_str(), names.c_str());
		}
		return scripts;
	}

	std::string DeclarationText(const pex::Script& script, const pex::Function& function)
	{
		// A function returning None is written without a type, as in "Foo.Bar(Int a) Global
		// Native"; one returning Int starts with "Int Foo.Bar(".
		std::string text = SameScriptName(function.returnType, "None") ? "" : function.returnType + " ";
		text += script.name + "." + function.name + "(";
		for (std::size_t i = 0; i < function.params.size(); ++i)
		{
			text += (i == 0 ? "" : ", ") + function.params[i].type + " " + function.params[i].name;
		}
		text += ")";
		text += function.isGlobal ? " Global" : "";
		text += function.isNative ? " Native" : "";
		return text;
	}

	// Collects every mismatch instead of stopping at the first, so one line can tell all that has
	// to change. An empty list is what CheckDeclaration takes as a match.
	std::vector<std::string> Differences(const VirtualMachine& vm, const Binding& binding,
	                                     const pex::Function& function)
	{
		std::vector<std::string> differences;
		const std::size_t count = binding.paramTypes.size();
		if (count != function.params.size())
		{
			differences.push_back("it has " + std::to_string(count) +
			                      (count == 1 ? " parameter" : " parameters") + " (declared " +
			                      std::to_string(function.params.size()) + ")");
		}
		// Stops at the shorter list, so a native with two parameters against three declared gets
		// the count difference and still has its first two types compared.
		for (std::size_t i = 0; i < std::min(count, function.params.size()); ++i)
		{
			const TypeInfo type = binding.paramTypes[i];
			const std::string& declared = function.params[i].type;
			// An untyped parameter takes no value a script can give, whatever the declaration says.
			if (type == TypeCode::kNone || !SameScriptName(vm.TypeName(type), declared))
			{
				differences.push_back("parameter " + std::to_string(i + 1) + " is " +
				                      ParamTypeName(vm, type) + " (declared " + declared + ")");
			}
		}
		// Unlike a parameter, a result of type None is not treated as untyped here: it matches a
		// function declared to return None.
		if (!SameScriptName(vm.TypeName(binding.returnType), function.returnType))
		{
			differences.push_back("its result is " + vm.TypeName(binding.returnType) + " (declared " +
			                      function.returnType + ")");
		}
		if (binding.isStatic != function.isGlobal)
		{
			differences.push_back(binding.isStatic ? "it is static (declared without Global)"
			                                       : "it is not static (declared Global)");
		}
		if (!function.isNative)
		{
			differences.push_back("it is declared without Native");
		}
		return differences;
	}

	// With no scripts loaded there is nothing to compare, so the answer is Unchecked and nothing
	// is printed. A missing script and a missing function both give Undeclared, and a mismatch
	// gives Otherwise. Each of those prints one line saying why scripts cannot call the native,
	// while a match stays silent.
	Declared CheckDeclaration(const VirtualMachine& vm, const Binding& binding)
	{
		if (vm.Scripts().empty())
		{
			return Declared::Unchecked;
		}
		const std::string name = binding.className + "." + binding.name;
		const pex::Script* script = vm.FindScript(binding.className);
		if (script == nullptr)
		{
			PrintLine("vm: %s: no script %s is loaded; scripts cannot call it", name.c_str(),
			          binding.className.c_str());
			return Declared::Undeclared;
		}
		const pex::Function* function = vm.FindDeclaration(binding.className, binding.name);
		if (function == nullptr)
		{
			PrintLine("vm: %s: the script %s declares no function %s; scripts cannot call it", name.c_str(),
			          script->name.c_str(), binding.name.c_str());
			return Declared::Undeclared;
		}
		// Both pointers were checked above, so the script and the function can be dereferenced
		// from here on.
		const std::vector<std::string> differences = Differences(vm, binding, *function);
		if (differences.empty())
		{
			return Declared::AsDeclared;
		}
		std::string listed;
		for (const std::string& difference : differences)
		{
			listed += (listed.empty() ? "" : ", ") + difference;
		}
		PrintLine("vm: %s does not match its declaration %s: %s; scripts cannot call it",
		          NativeText(vm, binding).c_str(), DeclarationText(*script, *function).c_str(),
		          listed.c_str());
		return Declared::Otherwise;
	}
} // namespace sim::vm
