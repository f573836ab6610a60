#!/usr/bin/env python3
"""The dead-export check: every function a header offers is used outside the file that defines it.

  check_dead_exports.py <source dir> [<folder>...]

The headers of the folders named (platform, engine and game by default) are read for the free functions they
declare at namespace scope (members of classes are left out: their callers name them through an object). A function
is used when its name stands in some other file of the tree than its header and the files that define it: engine,
game, platform, main, tools, tests and bench, comments and string literals left out. A function nothing else names
is reported with its header, its line and the files that define it, and the check fails: delete it, or, when its own
file calls it, move it into that file's anonymous namespace.

It reads the sources as text, so it knows names, not overloads: one overload in use keeps every overload of the name.
A macro that pastes a name together is not seen as naming it.
"""
import os
import re
import sys

SOURCE_ENDINGS = ('.h', '.cpp', '.c', '.inc')
REFERENCE_FOLDERS = ('platform', 'engine', 'game', 'main', 'tools', 'tests', 'bench')
DEFAULT_HEADER_FOLDERS = ('platform', 'engine', 'game')

# Comments and literals, in the order the compiler reads them (a quote inside a comment is no string).
LEXEMES = re.compile(r'''(?=[/"'uUL8R])(?:
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?<![\w])(?:u8|[uUL])?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)")
  | (?P<string>(?<![\w])(?:u8|[uUL])?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?<![\w])(?:u8|[uUL])?'(?:\\.|[^'\\\n])+'))
''', re.S | re.X)
IDENTIFIER = re.compile(r'[A-Za-z_]\w*')
TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|""|\d[\w.\']*|[-+*/%&|^!=<>]=|\S')
BRACES_AND_ENDS = re.compile(r'[{};]')
NAMESPACES = ('namespace', 'anonymous')
PREPROCESSOR_LINE = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)

# Words that stand before a parenthesis without naming a function.
NOT_NAMES = {
    'alignas', 'alignof', 'decltype', 'noexcept', 'sizeof', 'static_assert', 'typeid', 'requires', 'operator',
    '__attribute__', '__declspec', 'asm', 'void', 'int', 'char', 'bool', 'float', 'double', 'long', 'short',
    'unsigned', 'signed', 'auto', 'const', 'volatile', 'return', 'if', 'while', 'for', 'switch',
}
NOT_FUNCTIONS = {'typedef', 'using', 'static_assert', 'friend', 'class', 'struct', 'union', 'enum', 'namespace',
                 'concept'}


def blank_out(text):
    """The text with comments and literals turned into blanks (a literal keeps its quotes), lines kept in place."""
    def replace(match):
        kept = match.group(0)
        newlines = '\n' * kept.count('\n')
        if match.lastgroup == 'comment':
            return ' ' + newlines
        return '""' + newlines
    return LEXEMES.sub(replace, text)


def without_preprocessor(text):
    """The text with its preprocessor lines blanked, every offset kept."""
    return PREPROCESSOR_LINE.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)


def tokens_with_lines(text, start, end):
    """The tokens of text[start:end], each with the offset it starts at (its line is worked out when reported)."""
    for match in TOKEN.finditer(text, start, end):
        yield match.group(0), match.start()


def drop_template_and_attributes(statement):
    """The statement without a leading template header, [[attributes]] and __attribute__((...))."""
    tokens = list(statement)
    changed = True
    while changed and tokens:
        changed = False
        if tokens[0][0] == 'template' and len(tokens) > 1 and tokens[1][0] == '<':
            depth = 0
            for index, (token, _) in enumerate(tokens[1:], 1):
                depth += {'<': 1, '>': -1}.get(token, 0)
                if depth == 0:
                    tokens = tokens[index + 1:]
                    changed = True
                    break
            else:
                return []
    cleaned = []
    index = 0
    while index < len(tokens):
        token = tokens[index][0]
        if token == '[' and index + 1 < len(tokens) and tokens[index + 1][0] == '[':
            close = index + 2
            while close + 1 < len(tokens) and not (tokens[close][0] == ']' and tokens[close + 1][0] == ']'):
                close += 1
            index = close + 2
            continue
        if token in ('__attribute__', '__declspec', 'alignas') and index + 1 < len(tokens) \
                and tokens[index + 1][0] == '(':
            index = matching_parenthesis(tokens, index + 1) + 1
            continue
        cleaned.append(tokens[index])
        index += 1
    return cleaned


def matching_parenthesis(tokens, open_index):
    depth = 0
    for index in range(open_index, len(tokens)):
        depth += {'(': 1, ')': -1}.get(tokens[index][0], 0)
        if depth == 0:
            return index
    return len(tokens) - 1


def function_name(statement):
    """(name, offset, qualifiers) of the function a namespace-scope statement declares or defines, or None."""
    tokens = drop_template_and_attributes(statement)
    if not tokens or tokens[0][0] in NOT_FUNCTIONS:
        return None
    depth = 0
    for index, (token, offset) in enumerate(tokens):
        if token == '(' and depth == 0:
            name = tokens[index - 1][0] if index > 0 else ''
            if not IDENTIFIER.fullmatch(name) or name in NOT_NAMES:
                return None
            # A name with nothing before it is a macro's use; after "operator" or "~" it is no function's.
            if index < 2 or tokens[index - 2][0] in ('operator', '~', '.', '->'):
                return None
            qualifiers = []
            back = index - 2
            while back >= 1 and tokens[back][0] == '::' and IDENTIFIER.fullmatch(tokens[back - 1][0]):
                qualifiers.insert(0, tokens[back - 1][0])
                back -= 2
            if back < 0:
                return None
            return name, tokens[index - 1][1], qualifiers
        if token in ('(', '[', '{'):
            depth += 1
        elif token in (')', ']', '}'):
            depth -= 1
        elif token == '=' and depth == 0:
            return None
    return None


def opens_function_body(statement):
    """Whether a statement that meets "{" at namespace scope is a function's head (a constructor's included)."""
    words = [token for token, _ in drop_template_and_attributes(statement)]
    if not words or words[0] in NOT_FUNCTIONS or '(' not in words:
        return False
    return 'operator' in words or '=' not in words[:words.index('(')]


def namespace_statements(text):
    """Yield (statement tokens, has body, in an anonymous namespace) for each statement at namespace scope of a
    blanked-out text.

    Only the text at namespace scope is cut into tokens: the bodies of functions and classes are skipped by counting
    their braces."""
    text = without_preprocessor(text)
    scopes = []          # what each open brace opened: 'namespace', 'anonymous' (a namespace too), 'function',
                         # 'other', or 'inner' inside those
    start = 0
    skipping = False     # the rest of a statement whose braces were not a function's body ("struct S {...} s;")
    for mark in BRACES_AND_ENDS.finditer(text):
        character, position = mark.group(0), mark.start()
        at_namespace = all(kind in NAMESPACES for kind in scopes)
        if character == '}':
            closed = scopes.pop() if scopes else 'namespace'
            if all(kind in NAMESPACES for kind in scopes):
                start, skipping = position + 1, closed == 'other'
            continue
        if not at_namespace:
            if character == '{':
                scopes.append('inner')
            continue
        statement = [] if skipping else list(tokens_with_lines(text, start, position))
        start = position + 1
        if character == ';':
            if statement:
                yield statement, False, 'anonymous' in scopes
            skipping = False
            continue
        words = [token for token, _ in statement]
        if words == ['namespace']:
            scopes.append('anonymous')
        elif words[:1] == ['namespace'] or words[:2] == ['inline', 'namespace'] or words == ['extern', '""']:
            scopes.append('namespace')
        elif statement:
            yield statement, True, 'anonymous' in scopes
            scopes.append('function' if opens_function_body(statement) else 'other')
        else:
            scopes.append('other')


def source_files(root, folders):
    for folder in folders:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    yield os.path.relpath(os.path.join(directory, name), root)


def main(arguments):
    if len(arguments) < 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = arguments[0]
    header_folders = tuple(arguments[1:]) or DEFAULT_HEADER_FOLDERS
    texts = {}
    for path in source_files(root, REFERENCE_FOLDERS + tuple(f for f in header_folders
                                                              if f not in REFERENCE_FOLDERS)):
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as source:
            texts[path] = blank_out(source.read())

    namespaces = set()
    for text in texts.values():
        namespaces.update(re.findall(r'\bnamespace\s+(\w+)', text))
    declared = {}        # (header, name) -> the line of its first declaration
    definers = {}        # name -> the files that define it
    statements = {}      # (file, name) -> the declarations and definitions of the name in the file
    for path, text in texts.items():
        is_header = path.endswith('.h') and path.split(os.sep)[0] in header_folders
        for statement, has_body, anonymous in namespace_statements(text):
            found = function_name(statement)
            if found is None:
                continue
            name, offset, qualifiers = found
            if any(qualifier not in namespaces for qualifier in qualifiers):
                continue
            statements[(path, name)] = statements.get((path, name), 0) + 1
            if is_header and not qualifiers:
                declared.setdefault((path, name), text.count('\n', 0, offset) + 1)
            # A definition in an anonymous namespace is a namesake of the file's own, never the exported function.
            if has_body and not anonymous:
                definers.setdefault(name, set()).add(path)

    # A file uses a name it names beyond declaring and defining it: a call, an address taken, an inline function of
    # a header that calls it.
    wanted = {name for _, name in declared}
    users = {}
    for path, text in texts.items():
        names = IDENTIFIER.findall(text)
        for name in wanted.intersection(names):
            if names.count(name) > statements.get((path, name), 0):
                users.setdefault(name, set()).add(path)

    unused = []
    for (header, name), line in sorted(declared.items()):
        defined_in = sorted(definers.get(name, set()) - {header})
        callers = users.get(name, set())
        if callers <= set(defined_in):
            unused.append((header, line, name, defined_in, sorted(callers)))
    if not unused:
        return 0
    print(f'{len(unused)} function(s) that a header offers are used by no other file:')
    for header, line, name, defined_in, callers in unused:
        where = f', defined in {", ".join(defined_in)}' if defined_in else ''
        use = f'only {", ".join(callers)} calls it' if callers else 'nothing calls it'
        print(f'  {header}:{line}: {name}{where}: {use}')
    print('Delete a function nothing calls; move one that only its own file calls out of the header and into that '
          'file\'s anonymous namespace.')
    return 1


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
