"""Run with CellProfiler's interpreter: loads each project file given and
prints, as JSON by path, whether it is HDF5, the head of its pipeline text,
the errors CellProfiler reports while loading it, the modules whose settings
do not have the layout of their revision (CellProfiler's own upgrade code
brings them to the current revision; the count must then match), and every
module's settings as CellProfiler holds them after loading."""
import json
import logging
import re
import sys

import h5py

logging.disable(logging.CRITICAL)
import cellprofiler_core.preferences as preferences  # noqa: E402

preferences.set_headless()
from cellprofiler_core.pipeline import LoadException, Pipeline  # noqa: E402
from cellprofiler_core.utilities.core.modules import fill_modules, instantiate_module  # noqa: E402
from cellprofiler_core.utilities.measurement import load_measurements  # noqa: E402

fill_modules()
HEADER = re.compile(r"^(\w+):\[module_num:(\d+)\|.*\|variable_revision_number:(\d+)\|")


def layout_errors(text):
    errors = []
    for block in text.split("\n\n")[1:]:
        lines = block.strip("\n").split("\n")
        name, number, revision = HEADER.match(lines[0]).groups()
        values = [line.lstrip().split(":", 1)[1] for line in lines[1:]]
        module = instantiate_module(name)
        upgraded, _ = module.upgrade_settings(list(values), int(revision), name)
        module.prepare_settings(upgraded)
        if len(upgraded) != len(module.settings()):
            errors.append(f"module {number} {name} revision {revision}: {len(values)} settings, "
                          f"{len(upgraded)} after upgrade, {len(module.settings())} expected")
    return errors


result = {}
for path in sys.argv[1:]:
    text = load_measurements(path).get_experiment_measurement("Pipeline_Pipeline")
    pipeline = Pipeline()
    errors = []
    pipeline.add_listener(lambda _, event: errors.append(f"{event.module_name}: {event.error}")
                          if isinstance(event, LoadException) else None)
    pipeline.load(path)
    result[path] = {
        "hdf5": h5py.is_hdf5(path),
        "header": text.split("\n")[:3],
        "load_errors": errors,
        "layout_errors": layout_errors(text),
        "modules": [[m.module_name, [[s.text, s.value_text] for s in m.settings()]] for m in pipeline.modules()],
    }
json.dump(result, sys.stdout)
