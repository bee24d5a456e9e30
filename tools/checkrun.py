"""The command line the tree's checks share (check_layers.py, check_error_texts.py).

  --self-test   runs the check's own self-test
  --root DIR    checks that tree (default: the one this file belongs to)

Each problem is printed on a line of its own.
"""
import os


def run(argv, check, self_test, report=None):
    """The exit code: the self-test's, or report(problems)'s (default: 1 when
    there are problems)."""
    if "--self-test" in argv:
        return self_test()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--root" in argv:
        root = argv[argv.index("--root") + 1]
    problems = check(root)
    for p in problems:
        print(p)
    if report is not None:
        return report(problems)
    return 1 if problems else 0
