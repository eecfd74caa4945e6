"""What the README's suites and CI's fresh-system step read of the README, and the copy of the work
tree that the suites run its lines in. Plain Python, without pytest: .ci/fresh-system.py loads it
with whatever python3 runs CI.
"""

import shutil
import subprocess


def code_blocks(readme):
    """(info string, lines) of each fenced block, in order."""
    blocks, info, lines = [], None, []
    for line in readme.splitlines():
        if info is None:
            if line.startswith("```"):
                info, lines = line[3:].strip(), []
        elif line.startswith("```"):
            blocks.append((info, lines))
            info = None
        else:
            lines.append(line)
    return blocks


def release_downloads(readme):
    """(start, end) of the README's paragraph "The release downloads", up to the next paragraph
    that opens in bold: its lines run on a release, by readme_downloads, not in a clone."""
    start = readme.find("**The release downloads.**")
    if start < 0:
        raise RuntimeError("README.md has no **The release downloads.** paragraph")
    end = readme.find("\n**", start + 1)
    return start, end if end > 0 else len(readme)


def console_examples(lines):
    """(command, expected output lines) of each "$ " command in a console block."""
    examples = []
    for line in lines:
        if line.startswith("$ "):
            examples.append([line[2:], []])
        elif not examples:
            raise ValueError(f"console block does not start with a command: {line!r}")
        elif line.startswith("> ") and not examples[-1][1]:
            examples[-1][0] += "\n" + line[2:]
        else:
            examples[-1][1].append(line)
    return [(command, output) for command, output in examples]


def copy_work_tree(source, target):
    """Copies the files that git tracks in `source` (a Path), as the work tree holds them, into
    `target`: what a clone holds, with the work tree's changes."""
    listed = subprocess.run(
        ["git", "-C", str(source), "ls-files", "-z", "--cached"],
        check=True, stdout=subprocess.PIPE).stdout
    for name in filter(None, listed.decode().split("\0")):
        path = source / name
        if not path.exists() and not path.is_symlink():
            continue  # deleted in the work tree, not yet in git
        (target / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(path, target / name, follow_symlinks=False)
