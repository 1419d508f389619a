#!/usr/bin/env python3
"""Generates two tables of the same names from our PKCS#11 header: one compiled against our header, one
against another header, so that a test can compare every constant, structure size, member offset and
function-list slot by name without restating a single number."""
import re
import sys

header, side, out = sys.argv[1], sys.argv[2], sys.argv[3]
# Structures that the other header lacks: their rows are left out on its side (the test lists them).
absent = set(sys.argv[4:]) if side == 'theirs' else set()
text = open(header).read()

constants = sorted(set(re.findall(r'^#define\s+((?:CK[A-Z]|NSSCK)_\w+)\s+\S', text, re.M)))
# Macros of our header that are not values.
constants = [c for c in constants if not c.startswith(('CK_DECLARE', 'CK_DEFINE', 'CK_CALLBACK', 'CK_EACH',
                                                        'CK_FUNCTION_LIST_MEMBER', 'CK_PTR'))]
structs = re.findall(r'typedef struct (CK_\w+) \{(.*?)\} \1;', text, re.S)
functions = re.findall(r'X\((C_\w+),', text)

layouts = []
for name, body in structs:
    if name in absent:
        continue
    layouts.append((f'sizeof {name}', f'sizeof({name})'))
    for member in re.findall(r'(\w+)(?:\[\d+\])?;', body):
        layouts.append((f'offsetof {name}.{member}', f'offsetof({name}, {member})'))
layouts.append(('sizeof CK_FUNCTION_LIST', 'sizeof(CK_FUNCTION_LIST)'))
for f in functions:
    layouts.append((f'offsetof CK_FUNCTION_LIST.{f}', f'offsetof(CK_FUNCTION_LIST, {f})'))

lines = ['#include <cstddef>', '#include "HeaderTables.h"']
if side == 'ours':
    lines.append('#include "pkcs11/framework/pkcs11.h"')
else:
    lines += ['#include <p11-kit/pkcs11.h>', '#include <p11-kit/pkcs11x.h>']
lines.append(f'const HeaderEntry {side}Entries[] = {{')
for c in constants:
    lines += [f'#ifdef {c}', f'    {{"{c}", static_cast<unsigned long long>({c})}},', '#endif']
for label, expr in layouts:
    lines.append(f'    {{"{label}", static_cast<unsigned long long>({expr})}},')
lines += ['};', f'const std::size_t {side}EntryCount = sizeof({side}Entries) / sizeof({side}Entries[0]);', '']
open(out, 'w').write('\n'.join(lines))
