/*
 * Runs the form compiler over one text: LexVfr feeds a VfrContext, ParseFormFile fills it, and
 * CompileVfr takes the package and tables out of it, turning a VfrError from any of these steps
 * into one diagnostic and an empty result.
 */
#include "tools/boardc/VfrCompiler.h"

#include "tools/boardc/VfrContext.h"
#include "tools/boardc/VfrFormSet.h"

namespace tools {

std::string FormatDiagnostic(const VfrDiagnostic& diagnostic) {
    return diagnostic.file + ":" + std::to_string(diagnostic.line) + ":" +
           std::to_string(diagnostic.column) + ": " + diagnostic.message;
}

std::optional<VfrResult> CompileVfr(const std::string& fileName, const std::string& text,
                                    const TokenMap& tokens, Diagnostics* diagnostics) {
    try {
        VfrContext context(LexVfr(text), tokens);
        ParseFormFile(context);
        VfrResult result;
        result.package = context.ifr.Finish();
        result.formSetGuid = context.formSetGuid;
        result.varStores = std::move(context.varStores);
        result.questions = std::move(context.questions);
        return result;
    } catch (const VfrError& error) {
        // A null list is allowed; the error then shows only as the empty result.
        if (diagnostics != nullptr) {
            diagnostics->push_back({fileName, error.line, error.column, error.what()});
        }
        return std::nullopt;
    }
}

} // namespace tools
