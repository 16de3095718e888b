/*
 * Builds the language and token tables of a UNI file from its raw bytes. ReadUni decodes the
 * bytes, lexes the text and hands the tokens to a UniParser, whose Run works in two stages. It
 * first reads all statements into result.languages and the pending strings, then checks the
 * primary texts, assigns the numbers and fills the tables. Numbers wait for the second stage
 * because a later string can claim one explicitly. The first error is reported and ends the read
 * with no result.
 */
#include "tools/boardc/UniReader.h"

#include "tools/boardc/SourceText.h"
#include "tools/boardc/UniLexer.h"

#include <set>

namespace boardc {

namespace {

// One #string as read so far. Its token stays empty until AssignTokens unless #token gave a
// number, and line and column point at the name for errors found after parsing.
struct PendingString {
    std::string name;
    int line = 0;
    int column = 0;
    std::optional<uint32_t> token;
    // Texts by language index.
    std::map<size_t, std::u16string> texts;
};

bool IsLanguageCode(const std::string& code) {
    if (code.size() != 3) {
        return false;
    }
    for (char c : code) {
        if (c < 'a' || c > 'z') {
            return false;
        }
    }
    return true;
}

// Good for one Run, which moves the result out. The methods that parse return false once they have
// reported an error, and their callers pass that up without reporting again.
class UniParser {
public:
    UniParser(const std::string& fileName, std::vector<UniToken> tokens,
              BoardDiagnostics* diagnostics)
        : fileName(fileName), tokens(std::move(tokens)), diagnostics(diagnostics) {}

    std::optional<UniStrings> Run();

private:
    const std::string& fileName;
    // Not changed after construction, so the pointers that Take hands out stay valid for the whole
    // parse.
    std::vector<UniToken> tokens;
    BoardDiagnostics* diagnostics;
    size_t next = 0;
    UniStrings result;
    std::vector<PendingString> strings;

    bool Fail(const UniToken& at, const std::string& message);
    bool FailAtEnd(const std::string& message);
    const UniToken* Take(UniTokenKind kind);
    bool Expect(UniTokenKind kind, const char* what, const UniToken** token);
    bool ParseStatement();
    bool ParseLangdef();
    bool ParseString(const UniToken& directive);
    bool ParseLanguage(const UniToken& directive);
    std::optional<size_t> FindLanguage(const std::string& code) const;
    bool AssignTokens();
    void FillLanguages();
};

bool UniParser::Fail(const UniToken& at, const std::string& message) {
    diagnostics->Error(fileName, at.line, at.column, message);
    return false;
}

// No token is left to point at, so the error goes to the last one, or to 1:1 when there are no
// tokens.
bool UniParser::FailAtEnd(const std::string& message) {
    int line = tokens.empty() ? 1 : tokens.back().line;
    int column = tokens.empty() ? 1 : tokens.back().column;
    diagnostics->Error(fileName, line, column, message);
    return false;
}

// Consumes the next token only if its kind matches. Otherwise the cursor stays put and the result
// is null, so callers can also probe for optional tokens.
const UniToken* UniParser::Take(UniTokenKind kind) {
    if (next < tokens.size() && tokens[next].kind == kind) {
        return &tokens[next++];
    }
    return nullptr;
}

bool UniParser::Expect(UniTokenKind kind, const char* what, const UniToken** token) {
    *token = Take(kind);
    if (*token != nullptr) {
        return true;
    }
    std::string message = std::string("expected ") + what;
    return next < tokens.size() ? Fail(tokens[next], message) : FailAtEnd(message);
}

// The index is the place in declaration order. Languages are only appended, so indexes used as
// keys in PendingString::texts stay right.
std::optional<size_t> UniParser::FindLanguage(const std::string& code) const {
    for (size_t i = 0; i < result.languages.size(); i++) {
        if (result.languages[i].code == code) {
            return i;
        }
    }
    return std::nullopt;
}

bool UniParser::ParseLangdef() {
    const UniToken* code = nullptr;
    const UniToken* name = nullptr;
    if (!Expect(UniTokenKind::NAME, "a language code after #langdef", &code) ||
        !Expect(UniTokenKind::LITERAL, "the quoted printable language name", &name)) {
        return false;
    }
    if (!IsLanguageCode(code->text)) {
        return Fail(*code, "language code '" + code->text + "' is not three lower-case letters");
    }
    if (FindLanguage(code->text)) {
        return Fail(*code, "language '" + code->text + "' is declared twice");
    }
    result.languages.push_back({code->text, name->literal, {}});
    return true;
}

bool UniParser::ParseString(const UniToken& directive) {
    const UniToken* name = nullptr;
    if (!Expect(UniTokenKind::NAME, "a string name after #string", &name)) {
        return false;
    }
    // Once a string exists there is also a language 0, which Run and FillLanguages rely on.
    if (result.languages.empty()) {
        return Fail(directive, "#string before any #langdef");
    }
    for (const PendingString& string : strings) {
        if (string.name == name->text) {
            return Fail(*name, "string '" + name->text + "' is defined twice");
        }
    }
    PendingString string{name->text, name->line, name->column, std::nullopt, {}};
    // #token counts only directly after the string's name; at the start of a statement
    // ParseStatement refuses it as an unknown directive.
    if (next < tokens.size() && tokens[next].kind == UniTokenKind::DIRECTIVE &&
        tokens[next].text == "token") {
        next++;
        const UniToken* number = nullptr;
        if (!Expect(UniTokenKind::NUMBER, "a token number after #token", &number)) {
            return false;
        }
        // Keeps every explicit number within 16 bits, so the cast in FillLanguages loses nothing.
        if (number->number == 0 || number->number > UNI_MAX_TOKEN) {
            return Fail(*number, "token number must lie from 1 to 65534");
        }
        string.token = number->number;
    }
    strings.push_back(std::move(string));
    return true;
}

bool UniParser::ParseLanguage(const UniToken& directive) {
    const UniToken* code = nullptr;
    const UniToken* literal = nullptr;
    if (!Expect(UniTokenKind::NAME, "a language code after #language", &code) ||
        !Expect(UniTokenKind::LITERAL, "the quoted text", &literal)) {
        return false;
    }
    if (strings.empty()) {
        return Fail(directive, "#language outside a #string");
    }
    std::optional<size_t> language = FindLanguage(code->text);
    if (!language) {
        return Fail(*code, "language '" + code->text + "' is not declared with #langdef");
    }
    std::u16string text = literal->literal;
    // Adjacent literals join with nothing between them: "Boot " "order" becomes the one text "Boot
    // order".
    for (const UniToken* more = Take(UniTokenKind::LITERAL); more != nullptr;
         more = Take(UniTokenKind::LITERAL)) {
        text += more->literal;
    }
    // emplace leaves an existing entry alone and says so in second, so a repeated language is an
    // error and does not overwrite the first text.
    if (!strings.back().texts.emplace(*language, text).second) {
        return Fail(*code,
                    "string '" + strings.back().name + "' has two texts in '" + code->text + "'");
    }
    return true;
}

bool UniParser::ParseStatement() {
    const UniToken* directive = Take(UniTokenKind::DIRECTIVE);
    if (directive == nullptr) {
        // Run calls this only while a token is left, so tokens[next] exists.
        return Fail(tokens[next], "expected #langdef, #string or #language");
    }
    if (directive->text == "langdef") {
        return ParseLangdef();
    }
    if (directive->text == "string") {
        return ParseString(*directive);
    }
    if (directive->text == "language") {
        return ParseLanguage(*directive);
    }
    return Fail(*directive, "unknown directive #" + directive->text);
}

// Explicit numbers are all claimed first, then the other strings take the lowest free ones in file
// order. With A at #token 2 and B and C without a number, B gets 1 and C gets 3.
bool UniParser::AssignTokens() {
    std::map<uint32_t, std::string> claimed;
    for (const PendingString& string : strings) {
        if (string.token && !claimed.emplace(*string.token, string.name).second) {
            diagnostics->Error(fileName, string.line, string.column,
                               "token " + std::to_string(*string.token) + " of '" + string.name +
                                   "' is taken by '" + claimed[*string.token] + "'");
            return false;
        }
    }
    uint32_t candidate = 1;
    for (PendingString& string : strings) {
        if (string.token) {
            continue;
        }
        // candidate never goes back. The number just given is claimed as well, so the next
        // string's search steps past it.
        while (claimed.count(candidate) != 0) {
            candidate++;
        }
        // Claimed numbers end at 65534, so the search stops at 65535 at the latest, and reaching
        // that means no number is free.
        if (candidate > UNI_MAX_TOKEN) {
            diagnostics->Error(fileName, string.line, string.column, "too many strings");
            return false;
        }
        string.token = candidate;
        claimed.emplace(candidate, string.name);
    }
    return true;
}

// Every language gets a text for every token; a missing one repeats the primary language's.
void UniParser::FillLanguages() {
    uint32_t highest = 0;
    for (const PendingString& string : strings) {
        highest = std::max(highest, *string.token);
        result.tokens[string.name] = static_cast<uint16_t>(*string.token);
    }
    for (size_t language = 0; language < result.languages.size(); language++) {
        auto& texts = result.languages[language].texts;
        // One slot for each number from 0 to the highest: tokens 1 and 4 give five slots, with 0,
        // 2 and 3 left empty. Without strings there is just slot 0.
        texts.assign(highest + 1, std::nullopt);
        for (const PendingString& string : strings) {
            auto text = string.texts.find(language);
            // at(0) finds an entry because Run has already refused strings without a primary text.
            texts[*string.token] = text != string.texts.end() ? text->second : string.texts.at(0);
        }
    }
}

std::optional<UniStrings> UniParser::Run() {
    while (next < tokens.size()) {
        if (!ParseStatement()) {
            return std::nullopt;
        }
    }
    // languages[0] can be read here before the test for an empty list below, because ParseString
    // accepts no string until a language is declared.
    for (const PendingString& string : strings) {
        if (string.texts.count(0) == 0) {
            diagnostics->Error(fileName, string.line, string.column,
                               "string '" + string.name + "' has no text in '" +
                                   result.languages[0].code + "', the primary language");
            return std::nullopt;
        }
    }
    if (result.languages.empty()) {
        FailAtEnd("no #langdef in the file");
        return std::nullopt;
    }
    if (!AssignTokens()) {
        return std::nullopt;
    }
    FillLanguages();
    return std::move(result);
}

} // namespace

std::optional<UniStrings> ReadUni(const std::string& fileName, const std::string& bytes,
                                  BoardDiagnostics* diagnostics) {
    std::string message;
    std::optional<std::u32string> text = DecodeSourceText(bytes, &message);
    if (!text) {
        // Decoding failed before there were any tokens, so the position is just the start of the
        // file.
        diagnostics->Error(fileName, 1, 1, message);
        return std::nullopt;
    }
    std::optional<std::vector<UniToken>> tokens = LexUni(fileName, *text, diagnostics);
    if (!tokens) {
        return std::nullopt;
    }
    UniParser parser(fileName, std::move(*tokens), diagnostics);
    return parser.Run();
}

} // namespace boardc
