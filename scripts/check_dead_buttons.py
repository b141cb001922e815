#!/usr/bin/env python3
"""Checks that every push button a dialog, page or sheet shows reaches a
handler, whatever state the button starts in.

The platform keeps a dialog's controls in its template (a DialogTemplate
table, or one that CPageTemplateBuilder or a function builds row by row) and
a window's handlers in its message map (BEGIN_MESSAGE_MAP(Class, Base) ...);
a click reaches the first map of the class's chain whose ON_BN_CLICKED,
ON_COMMAND, ON_CONTROL(BN_CLICKED, ...) or range entry covers the button's
id, else an OnCommand override of the class, else the default procedure,
which drops it (and notes it: platform::test::TakeUnhandledCommands). No
window passes a child's click on to its own parent (a property page's
button goes to the page, not to the sheet), so a button reaches a handler
only through the class of the dialog or page that holds it. IDOK and
IDCANCEL reach every dialog's own OnOK and OnCancel (CDialog's map) and a
sheet's Ok and Cancel.

The check reads every source of the tree (tests, fuzz targets and benchmarks
aside): each template's push buttons, which dialog classes use which
template (the template's id, its table or the function that builds it, named
in the class's constructor), the message maps and the C++ bases of each
class, and the ids each OnCommand override compares. A push button fails the
check when no class that uses its template reaches a handler for it: whether
it starts greyed or hidden does not matter, since a later choice may enable
it. A template whose push buttons no class can be found for fails too, so
that a dialog the check cannot read is named rather than passed.

Buttons that are meant to do nothing are listed in INERT with the reason.
Prints each fault and ends with status 1 when there is one;
--planted checks the small tree in scripts/dead_button_fixture, whose
planted dead button must be found (and its handled ones must not).
"""
import os
import re
import sys

# (template id, button id): why the button has no handler of its own.
INERT = {
}

SKIP_DIRS = {'.git', 'testing', 'bench', 'dead_button_fixture', 'layering_fixture', 'fuzz_corpus'}
TEST_SUFFIXES = ('_test.cpp', '_fuzz.cpp', '_bench.cpp', '_test.h')
BUTTON_KINDS = ('BS_CHECKBOX', 'BS_AUTOCHECKBOX', 'BS_RADIOBUTTON', 'BS_AUTORADIOBUTTON', 'BS_3STATE',
                'BS_AUTO3STATE', 'BS_GROUPBOX')
DEFAULT_PATH = {1, 2}  # IDOK, IDCANCEL
# The platform's own ids, for a tree that does not define them.
PLATFORM_IDS = {'IDOK': 1, 'IDCANCEL': 2, 'BN_CLICKED': 0}


def source_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith('build'))
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')) and not name.endswith(TEST_SUFFIXES):
                yield os.path.join(folder, name)


def strip_comments(text):
    """The text with its comments blanked (string literals kept whole)."""
    token = re.compile(r'//[^\n]*|/\*.*?\*/|u?"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

    def blank(m):
        s = m.group(0)
        return s if s[0] in 'u"\'' else re.sub(r'[^\n]', ' ', s)

    return token.sub(blank, text)


def balanced(text, start, open_ch, close_ch):
    """The index just past the bracket that closes the one at start."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while i < len(text) and text[i] != '"':
                i += 2 if text[i] == '\\' else 1
        elif c == open_ch:
            depth += 1
        elif c == close_ch:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return len(text)


def split_top(text):
    """Splits at the commas outside brackets and strings."""
    parts, depth, cur, i = [], 0, '', 0
    while i < len(text):
        c = text[i]
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == '\\' else 1
            cur += text[i:j + 1]
            i = j + 1
            continue
        if c in '([{<' and not (c == '<' and not re.search(r'(static_cast|reinterpret_cast)\s*$', cur)):
            depth += 1
        elif c in ')]}' or (c == '>' and depth > 0 and '<' in cur):
            depth -= 1
        if c == ',' and depth == 0:
            parts.append(cur.strip())
            cur = ''
        else:
            cur += c
        i += 1
    if cur.strip():
        parts.append(cur.strip())
    return parts


class Tree:
    def __init__(self, root):
        self.root = root
        self.texts = {}
        for path in source_files(root):
            with open(path, encoding='utf-8', errors='replace') as f:
                self.texts[os.path.relpath(path, root)] = strip_comments(f.read())
        self.includes = {f: re.findall(r'#include\s+"([^"]+)"', t) for f, t in self.texts.items()}
        self._closure = {}
        self._spans_of = None
        self._values = {}
        self._members = None
        self.constants = {}  # name -> [(file, expression, class or None)]
        self.class_files = {}  # class -> files that define it
        self.bases = {}  # class -> [bases]
        self.on_command = {}  # class -> (file, body)
        self.maps = {}  # class -> (file, base, [(lo, hi)], [unread entries])
        self.units = []  # templates: dicts with file, name, ids, buttons [(id, text)]
        self.unit_of_name = {}
        for f, t in self.texts.items():
            self.read_constants(f, t)
            self.read_classes(f, t)
        for f, t in self.texts.items():
            self.read_maps(f, t)
            self.read_templates(f, t)

    # ---- constants -------------------------------------------------------------------------
    def read_constants(self, f, t):
        for m in re.finditer(r'\b(?:constexpr|const)\s+(?:unsigned\s+)?(?:UINT|int|WORD|DWORD|long|short|unsigned)\s+'
                             r'(\w+\s*=[^;{}]+);', t):
            cls = self.enclosing_class(t, m.start())
            for part in split_top(m.group(1)):
                n = re.match(r'(\w+)\s*=\s*(.+)$', part, re.S)
                if n:
                    self.constants.setdefault(n.group(1), []).append((f, n.group(2).strip(), cls))
        for m in re.finditer(r'^\s*#\s*define\s+(\w+)\s+([-\w()+| ]+)$', t, re.M):
            self.constants.setdefault(m.group(1), []).append((f, m.group(2).strip(), None))
        for m in re.finditer(r'\benum\b(?:\s+class)?\s*\w*\s*(?::\s*\w+\s*)?\{', t):
            end = balanced(t, m.end() - 1, '{', '}')
            cls = self.enclosing_class(t, m.start())
            prev = None
            for part in split_top(t[m.end():end - 1]):
                n = re.match(r'(\w+)\s*(?:=\s*(.+))?$', part, re.S)
                if not n:
                    continue
                expr = n.group(2) if n.group(2) else ('0' if prev is None else '%s + 1' % prev)
                self.constants.setdefault(n.group(1), []).append((f, expr.strip(), cls))
                prev = (cls + '::' if cls else '') + n.group(1)

    def enclosing_class(self, t, at):
        if self._spans_of is not t:
            self._spans_of = t
            self._spans = [(m.start(), balanced(t, m.end() - 1, '{', '}'), m.group(1))
                           for m in re.finditer(r'\b(?:class|struct)\s+(\w+)[^;{()]*\{', t)]
        best = None
        for start, end, name in self._spans:
            if start <= at < end:
                best = name
        return best

    def closure(self, f):
        if f not in self._closure:
            seen, todo = set(), [f]
            while todo:
                g = todo.pop()
                if g in seen:
                    continue
                seen.add(g)
                todo.extend(i for i in self.includes.get(g, []) if i in self.texts)
            self._closure[f] = seen
        return self._closure[f]

    def value(self, expr, f, depth=0):
        """The number an id expression names in file f, or None."""
        key = (expr, f)
        if key not in self._values:
            if depth > 40:
                return None
            self._values[key] = None  # a name that leads back to itself names nothing
            self._values[key] = self.evaluate(expr, f, depth)
        return self._values[key]

    def evaluate(self, expr, f, depth):
        expr = re.sub(r'static_cast<\w+>', '', expr)
        out = ''
        for tok in re.findall(r'[A-Za-z_][\w:]*|0[xX][0-9a-fA-F]+[uUlL]*|\d+[uUlL]*|<<|>>|[-+*/|&()~]|\S', expr):
            if re.match(r'[A-Za-z_]', tok):
                v = self.named(tok, f, depth)
                if v is None:
                    return None
                out += str(v)
            elif re.match(r'\d|0[xX]', tok):
                out += tok.rstrip('uUlL')
            elif tok in ('<<', '>>', '-', '+', '*', '/', '|', '&', '(', ')', '~'):
                out += tok.replace('/', '//')
            else:
                return None
        try:
            return int(eval(out, {'__builtins__': {}}))  # only digits and operators are left
        except Exception:
            return None

    def named(self, name, f, depth):
        cls = None
        if '::' in name:
            cls, name = name.rsplit('::', 1)
            cls = cls.split('::')[-1]
        defs = self.constants.get(name, [])
        if cls:
            defs = [d for d in defs if d[2] == cls] or defs
        near = [d for d in defs if d[0] == f] or [d for d in defs if d[0] in self.closure(f)]
        for group in ((near,) if near else (defs,)):
            values = {self.value(e, g, depth + 1) for g, e, _ in group}
            values.discard(None)
            if len(values) == 1:
                return values.pop()
            if len(values) > 1:
                return None
        return PLATFORM_IDS.get(name)

    # ---- classes and message maps ----------------------------------------------------------
    def read_classes(self, f, t):
        for m in re.finditer(r'\b(?:class|struct)\s+(\w+)(?:\s+final)?\s*(?::\s*([^{;]+))?\{', t):
            name = m.group(1)
            self.class_files.setdefault(name, []).append(f)
            bases = []
            for b in split_top(m.group(2) or ''):
                b = re.sub(r'\b(public|protected|private|virtual)\b', '', b).strip()
                b = re.sub(r'<.*', '', b).split('::')[-1].strip()
                if b:
                    bases.append(b)
            if bases or name not in self.bases:
                self.bases[name] = bases
            end = balanced(t, m.end() - 1, '{', '}')
            body = t[m.end():end]
            if re.search(r'\bBOOL\s+OnCommand\s*\(\s*WPARAM', body):
                self.on_command.setdefault(name, (f, ''))
        for m in re.finditer(r'\bBOOL\s+(\w+)::OnCommand\s*\([^)]*\)\s*(?:override\s*)?\{', t):
            end = balanced(t, m.end() - 1, '{', '}')
            self.on_command[m.group(1)] = (f, t[m.end():end])

    def read_maps(self, f, t):
        for m in re.finditer(r'BEGIN_MESSAGE_MAP\(\s*(\w+)\s*,\s*([\w:]+)\s*\)(.*?)END_MESSAGE_MAP\(\)', t, re.S):
            cls, base, body = m.group(1), m.group(2).split('::')[-1], m.group(3)
            ranges, unread = [], []
            for e in re.finditer(r'\b(ON_COMMAND|ON_BN_CLICKED|ON_COMMAND_RANGE|ON_CONTROL|ON_CONTROL_RANGE)\s*\(', body):
                end = balanced(body, e.end() - 1, '(', ')')
                args = split_top(body[e.end():end - 1])
                kind = e.group(1)
                if kind in ('ON_CONTROL', 'ON_CONTROL_RANGE'):
                    if self.value(args[0], f) != 0:  # BN_CLICKED
                        continue
                    args = args[1:]
                ids = args[:2] if kind.endswith('RANGE') else args[:1] * 2
                lo, hi = (self.value(a, f) for a in ids)
                if lo is None or hi is None:
                    unread.append('%s(%s)' % (kind, ', '.join(args)))
                else:
                    ranges.append((lo, hi))
            self.maps[cls] = (f, base, ranges, unread)

    def map_chain(self, cls, seen=None):
        """The message maps a click to a window of the class tries, in order."""
        seen = seen or set()
        if cls in seen:
            return []
        seen.add(cls)
        if cls in self.maps:
            return [cls] + self.map_chain(self.maps[cls][1], seen)
        for base in self.bases.get(cls, []):
            chain = self.map_chain(base, seen)
            if chain:
                return chain
        return []

    def class_chain(self, cls, seen=None):
        seen = seen or set()
        if cls in seen:
            return []
        seen.add(cls)
        out = [cls]
        for base in self.bases.get(cls, []):
            out += self.class_chain(base, seen)
        return out

    def command_ranges(self, cls):
        """The ids an OnCommand override of the class compares, as ranges."""
        f, body = self.on_command[cls]
        ranges = []
        for m in re.finditer(r'\b(?:id|LOWORD\s*\(\s*wParam\s*\))\s*==\s*([\w:]+)|\bcase\s+([\w:]+)\s*:', body):
            v = self.value(m.group(1) or m.group(2), f)
            if v is not None:
                ranges.append((v, v))
        for m in re.finditer(r'\bid\s*>=?\s*([\w:]+)\s*&&\s*id\s*<=?\s*([\w:]+)|'
                             r'\bid\s*<\s*([\w:]+)\s*\|\|\s*id\s*>\s*([\w:]+)', body):
            lo, hi = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
            lo, hi = self.value(lo, f), self.value(hi, f)
            if lo is not None and hi is not None:
                ranges.append((lo, hi))
        return ranges

    def reaches(self, cls, button):
        """How a click of the button in a window of the class is handled, or None."""
        for c in self.map_chain(cls):
            if any(lo <= button <= hi for lo, hi in self.maps[c][2]):
                return c
        for c in self.class_chain(cls):
            if c in self.on_command and self.on_command[c][1] and any(
                    lo <= button <= hi for lo, hi in self.command_ranges(c)):
                return c + '::OnCommand'
        return None

    # ---- templates -------------------------------------------------------------------------
    def push_style(self, style, f):
        words = set(re.findall(r'\w+', style))
        for _ in range(5):  # named styles, expanded
            more = set()
            for w in words:
                for g, e, _c in self.constants.get(w, []):
                    if g in self.closure(f) or g == f:
                        more |= set(re.findall(r'\w+', e))
            if more <= words:
                break
            words |= more
        return not any(k in words for k in BUTTON_KINDS)

    def read_templates(self, f, t):
        if not re.search(r'\bkButton\b|CPageTemplateBuilder\s*\(', t):
            return
        units = []
        # Tables: DialogTemplate NAME{ID, ...} (or = {...}, or DialogTemplate{...} in an expression).
        for m in re.finditer(r'\bDialogTemplate\s*(\w*)\s*(?:\[\s*\])?\s*=?\s*\{', t):
            end = balanced(t, m.end() - 1, '{', '}')
            fields = split_top(t[m.end():end - 1])
            unit = {'file': f, 'name': m.group(1) or None, 'span': (m.start(), end), 'ids': set(), 'idexprs': [],
                    'buttons': []}
            if fields:
                unit['idexprs'].append(fields[0])
            units.append(unit)
        # Builders: CPageTemplateBuilder(ID, ...) ... .Register()
        for m in re.finditer(r'(?<![\w:])CPageTemplateBuilder\s*\(', t):
            close = balanced(t, m.end() - 1, '(', ')')
            stop = t.find('.Register()', close)
            stop = len(t) if stop < 0 else stop
            args = split_top(t[m.end():close - 1])
            unit = {'file': f, 'name': None, 'span': (m.start(), stop), 'ids': set(), 'idexprs': args[:1],
                    'buttons': []}
            for b in re.finditer(r'\.Button\s*\(', t[close:stop]):
                e = balanced(t, close + b.end() - 1, '(', ')')
                bargs = split_top(t[close + b.end():e - 1])
                unit['buttons'].append((bargs[0], bargs[1] if len(bargs) > 1 else ''))
            units.append(unit)
        # Rows of any table: {ID, kButton, STYLE, TEXT, ...}
        rows = []
        for m in re.finditer(r'\{\s*([^{},]+?)\s*,\s*kButton\s*,', t):
            end = balanced(t, m.start(), '{', '}')
            fields = split_top(t[m.start() + 1:end - 1])
            if len(fields) >= 3 and self.push_style(fields[2], f):
                rows.append((m.start(), fields[0], fields[3] if len(fields) > 3 else ''))
        # DialogTemplate NAME = Function(ID, ...): a template a function builds.
        for m in re.finditer(r'\bDialogTemplate\s+(\w+)\s*=\s*(\w+)\s*\(', t):
            close = balanced(t, m.end() - 1, '(', ')')
            args = split_top(t[m.end():close - 1])
            units.append({'file': f, 'name': m.group(1), 'span': (m.start(), close), 'ids': set(),
                          'idexprs': args[:1], 'buttons': []})
        functions = [(m.start(), balanced(t, m.end() - 1, '{', '}'), m.group(1)) for m in re.finditer(
            r'^[\w][\w:<>&* ]*?\b(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?\{', t, re.M)]
        for at, idexpr, text in rows:
            host = None
            for u in units:
                if u['span'][0] <= at < u['span'][1]:
                    host = u
            if host is None:
                # A row built in a function: the templates the function makes.
                fn = [fx for fx in functions if fx[0] <= at < fx[1]]
                if not fn:
                    host = {'file': f, 'name': None, 'span': (at, at + 1), 'ids': set(), 'idexprs': [],
                            'buttons': []}
                    units.append(host)
                else:
                    start, end, name = fn[-1]
                    params = t[start:t.find('{', start)]
                    if re.match(r'\w+$', idexpr) and re.search(r'\b%s\s*[,)]' % idexpr, params):
                        continue  # a builder's helper: its callers name the buttons
                    made = [u for u in units if start <= u['span'][0] < end]
                    host = {'file': f, 'name': name, 'span': (start, end), 'ids': set(),
                            'idexprs': [x for u in made for x in u['idexprs']], 'buttons': []}
                    for u in made:
                        units.remove(u)
                    units.append(host)
            host['buttons'].append((idexpr, text))
        for fu in [u for u in units if u['buttons'] and not any(self.value(x, f) is not None for x in u['idexprs'])]:
            fn = [fx for fx in functions if fx[0] <= fu['span'][0] < fx[1]]
            name = fu['name'] if fu['name'] and not fu['idexprs'] else fn[-1][2] if fn else fu['name']
            if not name:
                continue
            callers = [u for u in units if u is not fu and re.search(r'\b%s\s*\(' % name,
                                                                   t[u['span'][0]:u['span'][1]])]
            for u in callers:
                u['buttons'] += fu['buttons']
            if callers:
                units.remove(fu)
        for u in units:
            for x in u['idexprs']:
                v = self.value(x, f)
                if v is not None:
                    u['ids'].add(v)
            # The function a builder chain or a table sits in names the template too.
            fn = [fx for fx in functions if fx[0] <= u['span'][0] < fx[1]]
            u['function'] = fn[-1][2] if fn else None
            self.units.append(u)
            for n in (u['name'], u['function']):
                if n:
                    self.unit_of_name.setdefault(n, []).append(u)

    # ---- which classes use which template --------------------------------------------------
    def constructors(self, cls):
        """The text of the class's constructors (initializers and bodies)."""
        out = []
        if self._members is None:
            self._members = {}
            for g, text in self.texts.items():
                for q in set(re.findall(r'\b(\w+)::\w+\s*\(', text)):
                    self._members.setdefault(q, set()).add(g)
        for f in set(self.class_files.get(cls, [])) | self._members.get(cls, set()):
            t = self.texts[f]
            for m in re.finditer(r'\b%s::(\w+)\s*\(|(?<![\w~:])%s\s*\(' % (cls, cls), t):
                ctor = m.group(1) in (None, cls)
                if not m.group(1) and self.enclosing_class(t, m.start()) != cls:
                    continue  # a base's constructor called from a derived one, or an object made
                close = balanced(t, m.end() - 1, '(', ')')
                open_at = self.body_start(t, close)
                if open_at is None:
                    continue
                text = t[m.start():balanced(t, open_at, '{', '}')]
                if ctor or 'SetTemplate' in text:  # a member that sets the template counts too
                    out.append((f, text))
        return out

    @staticmethod
    def body_start(t, i):
        """Where the body of a function whose parameters end at i opens (past
        a constructor's initializers), or None for a declaration or a call."""
        head = re.match(r'\s*(?:noexcept\s*|override\s*|const\s*)*', t[i:])
        i += head.end()
        if i < len(t) and t[i] == '{':
            return i
        if i >= len(t) or t[i] != ':' or t[i:i + 2] == '::':
            return None
        i += 1
        while i < len(t):
            c = t[i]
            if c == '(':
                i = balanced(t, i, '(', ')')
                continue
            if c == '{':
                before = t[:i].rstrip()
                if before and (before[-1].isalnum() or before[-1] in '_>'):
                    i = balanced(t, i, '{', '}')  # a member's brace initializer
                    continue
                return i
            if c == ';':
                return None
            i += 1
        return None

    def users(self):
        """Template unit index -> classes whose constructors name it."""
        by_id = {}
        for i, u in enumerate(self.units):
            for v in u['ids']:
                by_id.setdefault(v, []).append(i)
        users = {}
        for cls in self.bases:
            for f, text in self.constructors(cls):
                for word in set(re.findall(r'[A-Za-z_][\w:]*', text)):
                    near = self.closure(f)
                    hit = [self.units.index(u) for u in self.unit_of_name.get(word.split('::')[-1], [])
                           if u['file'] in near]
                    if not hit and re.match(r'(IDD_|k\w*Template|\w*TemplateId)', word.split('::')[-1]):
                        v = self.value(word, f)
                        hit = by_id.get(v, [])
                        # The same id in two programs: the template beside the class.
                        hit = [i for i in hit if self.units[i]['file'] in near] or hit
                    for i in hit:
                        users.setdefault(i, set()).add(cls)
        return users


def faults(root):
    tree = Tree(root)
    users = tree.users()
    out = []
    for cls, (f, _base, _ranges, unread) in sorted(tree.maps.items()):
        for e in unread:
            out.append('%s: the message map of %s has an entry whose id cannot be read: %s' % (f, cls, e))
    for i, u in enumerate(tree.units):
        if not u['buttons']:
            continue
        what = 'template %s' % (', '.join(str(v) for v in sorted(u['ids'])) or u['name'] or u['function'] or '?')
        classes = sorted(users.get(i, []))
        for idexpr, text in u['buttons']:
            button = tree.value(idexpr, u['file'])
            if button is None:
                out.append('%s: %s: the id of the button %s (%s) cannot be read' % (u['file'], what, idexpr, text))
                continue
            if button in DEFAULT_PATH or any((v, button) in INERT for v in u['ids']):
                continue
            if not classes:
                out.append('%s: %s: no dialog class is found for the button %d %s' % (u['file'], what, button, text))
                continue
            for cls in classes:
                if tree.reaches(cls, button) is None:
                    out.append('%s: %s: the button %d %s of %s reaches no handler' % (u['file'], what, button, text,
                                                                                       cls))
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) > 1 and sys.argv[1] == '--planted':
        found = faults(os.path.join(here, 'dead_button_fixture'))
        expected = ['the button 202 u"Planted" of CPlantedDlg reaches no handler']
        missing = [e for e in expected if not any(e in line for line in found)]
        extra = [line for line in found if not any(e in line for e in expected)]
        for line in missing:
            print('not found: ' + line)
        for line in extra:
            print('found, but not planted: ' + line)
        return 1 if missing or extra else 0
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    found = faults(root)
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
