#!/usr/bin/python3
"""Stand-in for CellProfiler's headless mode, for machines where CellProfiler
itself cannot be installed.

    cellprofiler [-L LEVEL] -c -r -i INPUT_DIR -o OUTPUT_DIR -p PIPELINE

It reads the pipeline text of the project file and carries out the modules
quillon's two projects use (LoadData, Resize, ConvertImageToObjects, the
measurement modules, ExportToSpreadsheet), writing one spreadsheet per object
set with the columns CellProfiler would write. It measures what follows
directly from the mask and the image (areas, bounding boxes, centres, moments,
radii, intensities and their locations, and Haralick texture from grey-level
co-occurrences); the measurements that need CellProfiler's own algorithms
(perimeter- and hull-based shape features, Feret diameters, granularity,
radial distribution) are written as "NaN". Morphology figures therefore need
a real CellProfiler.
"""
import argparse
import csv
import math
import re
import sys
from pathlib import Path

import numpy as np
import tifffile
from scipy import ndimage

MODULE_LINE = re.compile(r"^(\w+):\[module_num:(\d+)\|")
NAN = float("nan")


def parse_pipeline(path):
    """The modules of a pipeline text as (name, {setting: value}) in order.
    A repeated setting name keeps its first value."""
    modules = []
    for raw in Path(path).read_text(encoding="utf-8").splitlines():
        match = MODULE_LINE.match(raw)
        if match:
            modules.append((match.group(1), {}))
        elif modules and raw.startswith("    ") and ":" in raw:
            key, value = raw.strip().split(":", 1)
            modules[-1][1].setdefault(key, value)
    if not modules:
        raise ValueError(f"{path} holds no CellProfiler pipeline")
    return modules


def folder(setting, input_dir, output_dir):
    """A folder setting such as "Default Input Folder|"."""
    kind, _, sub = setting.partition("|")
    base = output_dir if kind.startswith("Default Output") else input_dir
    return base / sub if sub else base


def load_data(settings, input_dir, output_dir, images):
    table = folder(settings["Input data file location"], input_dir, output_dir) / settings["Name of the file"]
    with open(table, newline="", encoding="utf-8") as handle:
        rows = list(csv.DictReader(handle))
    if len(rows) != 1:
        raise ValueError(f"{table}: expected exactly one image set, found {len(rows)}")
    base = folder(settings.get("Base image location", "Default Input Folder|"), input_dir, output_dir)
    rescale = settings.get("Rescale intensities?", "Yes") == "Yes"
    for column, value in rows[0].items():
        if column.startswith("Image_FileName_"):
            pixels = tifffile.imread(base / value)
            image = pixels.astype(np.float64)
            if rescale and np.issubdtype(pixels.dtype, np.integer):
                # Integer images are read as fractions of their type's range, as CellProfiler does.
                image /= np.iinfo(pixels.dtype).max
            images[column[len("Image_FileName_"):]] = image


def resize(settings, images):
    source = images[settings["Select the input image"]]
    factors = (float(settings["Y Resizing factor"]), float(settings["X Resizing factor"]))
    shape = tuple(max(1, int(round(n * f))) for n, f in zip(source.shape, factors))
    if settings["Interpolation method"].startswith("Nearest"):
        rows = np.minimum(((np.arange(shape[0]) + 0.5) / factors[0]).astype(int), source.shape[0] - 1)
        cols = np.minimum(((np.arange(shape[1]) + 0.5) / factors[1]).astype(int), source.shape[1] - 1)
        result = source[np.ix_(rows, cols)]
    else:
        order = 3 if settings["Interpolation method"] == "Bicubic" else 1
        result = ndimage.zoom(source, (shape[0] / source.shape[0], shape[1] / source.shape[1]), order=order,
                              mode="nearest", grid_mode=True)
    images[settings["Name the output image"]] = result


def object_slices(labels):
    """For labels 1..max: the bounding-box slices (None for a label without pixels)."""
    return ndimage.find_objects(labels)


def size_shape(labels):
    count = int(labels.max()) if labels.size else 0
    names = ["Area", "BoundingBoxArea", "BoundingBoxMaximum_X", "BoundingBoxMaximum_Y", "BoundingBoxMinimum_X",
             "BoundingBoxMinimum_Y", "Center_X", "Center_Y", "Compactness", "ConvexArea", "Eccentricity",
             "EquivalentDiameter", "EulerNumber", "Extent", "FormFactor", "MajorAxisLength", "MaxFeretDiameter",
             "MaximumRadius", "MeanRadius", "MedianRadius", "MinFeretDiameter", "MinorAxisLength", "Orientation",
             "Perimeter", "Solidity"]
    out = {f"AreaShape_{name}": np.full(count, NAN) for name in names}
    for index, box in enumerate(object_slices(labels)):
        if box is None:
            continue
        mask = labels[box] == index + 1
        rows, cols = np.nonzero(mask)
        area = rows.size
        y = rows.mean()
        x = cols.mean()
        height, width = mask.shape
        out["AreaShape_Area"][index] = area
        out["AreaShape_BoundingBoxArea"][index] = height * width
        out["AreaShape_BoundingBoxMinimum_X"][index] = box[1].start
        out["AreaShape_BoundingBoxMinimum_Y"][index] = box[0].start
        out["AreaShape_BoundingBoxMaximum_X"][index] = box[1].stop
        out["AreaShape_BoundingBoxMaximum_Y"][index] = box[0].stop
        out["AreaShape_Center_X"][index] = box[1].start + x
        out["AreaShape_Center_Y"][index] = box[0].start + y
        out["AreaShape_EquivalentDiameter"][index] = math.sqrt(4.0 * area / math.pi)
        out["AreaShape_Extent"][index] = area / (height * width)
        # Second central moments give the ellipse of the same moments.
        dy = rows - y
        dx = cols - x
        var_y = (dy * dy).mean() + 1.0 / 12.0
        var_x = (dx * dx).mean() + 1.0 / 12.0
        cov = (dx * dy).mean()
        out["AreaShape_Compactness"][index] = 2.0 * math.pi * (var_x + var_y) / area
        spread = math.sqrt(((var_x - var_y) / 2.0) ** 2 + cov * cov)
        major = (var_x + var_y) / 2.0 + spread
        minor = max((var_x + var_y) / 2.0 - spread, 0.0)
        out["AreaShape_MajorAxisLength"][index] = 4.0 * math.sqrt(major)
        out["AreaShape_MinorAxisLength"][index] = 4.0 * math.sqrt(minor)
        out["AreaShape_Eccentricity"][index] = math.sqrt(1.0 - minor / major) if major > 0 else 0.0
        out["AreaShape_Orientation"][index] = math.degrees(0.5 * math.atan2(-2.0 * cov, var_y - var_x))
        radii = ndimage.distance_transform_edt(np.pad(mask, 1))[1:-1, 1:-1][mask]
        out["AreaShape_MaximumRadius"][index] = radii.max()
        out["AreaShape_MeanRadius"][index] = radii.mean()
        out["AreaShape_MedianRadius"][index] = np.median(radii)
    return out


def edge_pixels(mask):
    """Pixels of the object that touch (4-connected) a pixel outside it."""
    padded = np.pad(mask, 1)
    interior = padded[1:-1, 1:-1] & padded[:-2, 1:-1] & padded[2:, 1:-1] & padded[1:-1, :-2] & padded[1:-1, 2:]
    return mask & ~interior


def intensity(labels, image, image_name):
    count = int(labels.max()) if labels.size else 0
    names = ["IntegratedIntensityEdge", "IntegratedIntensity", "LowerQuartileIntensity", "MADIntensity",
             "MassDisplacement", "MaxIntensityEdge", "MaxIntensity", "MeanIntensityEdge", "MeanIntensity",
             "MedianIntensity", "MinIntensityEdge", "MinIntensity", "StdIntensityEdge", "StdIntensity",
             "UpperQuartileIntensity"]
    out = {f"Intensity_{name}_{image_name}": np.full(count, NAN) for name in names}
    for axis in ("X", "Y", "Z"):
        out[f"Location_CenterMassIntensity_{axis}_{image_name}"] = np.full(count, NAN)
        out[f"Location_MaxIntensity_{axis}_{image_name}"] = np.full(count, NAN)
    if image.shape != labels.shape:
        raise ValueError(f"image {image_name} is {image.shape}, its objects {labels.shape}")

    def put(name, index, value):
        out[f"Intensity_{name}_{image_name}"][index] = value

    for index, box in enumerate(object_slices(labels)):
        if box is None:
            continue
        mask = labels[box] == index + 1
        pixels = image[box][mask]
        edge = image[box][edge_pixels(mask)]
        rows, cols = np.nonzero(mask)
        total = pixels.sum()
        put("IntegratedIntensity", index, total)
        put("MeanIntensity", index, pixels.mean())
        put("StdIntensity", index, pixels.std())
        put("MinIntensity", index, pixels.min())
        put("MaxIntensity", index, pixels.max())
        lower, median, upper = np.percentile(pixels, [25, 50, 75])
        put("LowerQuartileIntensity", index, lower)
        put("MedianIntensity", index, median)
        put("UpperQuartileIntensity", index, upper)
        put("MADIntensity", index, np.median(np.abs(pixels - median)))
        put("IntegratedIntensityEdge", index, edge.sum())
        put("MeanIntensityEdge", index, edge.mean())
        put("StdIntensityEdge", index, edge.std())
        put("MinIntensityEdge", index, edge.min())
        put("MaxIntensityEdge", index, edge.max())
        centre_x = box[1].start + cols.mean()
        centre_y = box[0].start + rows.mean()
        if total > 0:
            mass_x = box[1].start + (cols * pixels).sum() / total
            mass_y = box[0].start + (rows * pixels).sum() / total
            put("MassDisplacement", index, math.hypot(mass_x - centre_x, mass_y - centre_y))
        else:
            mass_x = mass_y = NAN
        out[f"Location_CenterMassIntensity_X_{image_name}"][index] = mass_x
        out[f"Location_CenterMassIntensity_Y_{image_name}"][index] = mass_y
        out[f"Location_CenterMassIntensity_Z_{image_name}"][index] = 0.0
        brightest = int(np.argmax(pixels))
        out[f"Location_MaxIntensity_X_{image_name}"][index] = box[1].start + cols[brightest]
        out[f"Location_MaxIntensity_Y_{image_name}"][index] = box[0].start + rows[brightest]
        out[f"Location_MaxIntensity_Z_{image_name}"][index] = 0.0
    return out


# Haralick's features in the order the co-occurrence computation returns them.
HARALICK_FEATURES = ["AngularSecondMoment", "Contrast", "Correlation", "Variance", "InverseDifferenceMoment",
                     "SumAverage", "SumVariance", "SumEntropy", "Entropy", "DifferenceVariance",
                     "DifferenceEntropy", "InfoMeas1", "InfoMeas2"]
DIRECTIONS = 4  # 0, 45, 90 and 135 degrees in a plane


def labels_of(image):
    """Object labels from a label image read as fractions of the 16-bit range."""
    if image.size and (image.min() < 0 or image.max() > 1):
        raise ValueError("a label image must be read with its intensities rescaled")
    return np.rint(image * np.iinfo(np.uint16).max).astype(np.int64)


def texture(labels, image, image_name, scale, levels):
    """Haralick features of each object's grey-level co-occurrences at the
    given distance, one set per direction; NaN for an object too small to have any."""
    count = int(labels.max()) if labels.size else 0
    out = {f"Texture_{feature}_{image_name}_{scale}_{direction:02d}_{levels}": np.full(count, NAN)
           for feature in HARALICK_FEATURES for direction in range(DIRECTIONS)}
    try:
        import mahotas.features
    except ImportError:
        print("cellprofiler: mahotas is not installed, texture is not measured", file=sys.stderr)
        return out
    grey = np.rint(np.clip(image, 0.0, 1.0) * (levels - 1)).astype(np.uint8 if levels <= 256 else np.uint16)
    for index, box in enumerate(object_slices(labels)):
        if box is None:
            continue
        crop = np.where(labels[box] == index + 1, grey[box], 0)
        try:
            features = mahotas.features.haralick(crop, distance=scale, ignore_zeros=True)
        except ValueError:
            continue  # no pair of object pixels at this distance
        for direction in range(DIRECTIONS):
            for number, feature in enumerate(HARALICK_FEATURES):
                out[f"Texture_{feature}_{image_name}_{scale}_{direction:02d}_{levels}"][index] = \
                    features[direction, number]
    return out


def not_measured(count, names):
    return {name: np.full(count, NAN) for name in names}


def object_location(labels):
    count = int(labels.max()) if labels.size else 0
    centre_x = np.full(count, NAN)
    centre_y = np.full(count, NAN)
    for index, box in enumerate(object_slices(labels)):
        if box is None:
            continue
        rows, cols = np.nonzero(labels[box] == index + 1)
        centre_x[index] = box[1].start + cols.mean()
        centre_y[index] = box[0].start + rows.mean()
    return {"Location_Center_X": centre_x, "Location_Center_Y": centre_y, "Location_Center_Z": np.zeros(count),
            "Number_Object_Number": np.arange(1, count + 1, dtype=np.float64)}


def format_value(value):
    if not math.isfinite(value):
        return "NaN"
    if float(value).is_integer() and abs(value) < 1e15:
        return str(int(value))
    return repr(float(value))


def export(objects, measurements, output_dir):
    for name, labels in objects.items():
        columns = measurements[name]
        names = sorted(columns)
        count = int(labels.max()) if labels.size else 0
        with open(output_dir / f"{name}.csv", "w", encoding="utf-8", newline="") as handle:
            handle.write(",".join(["ImageNumber", "ObjectNumber"] + names) + "\n")
            for row in range(count):
                fields = ["1", str(row + 1)] + [format_value(columns[column][row]) for column in names]
                handle.write(",".join(fields) + "\n")


def run(pipeline, input_dir, output_dir):
    images = {}
    objects = {}
    measurements = {}
    for module, settings in parse_pipeline(pipeline):
        if module == "LoadData":
            load_data(settings, input_dir, output_dir, images)
        elif module == "Resize":
            resize(settings, images)
        elif module == "ConvertImageToObjects":
            name = settings["Name the output object"]
            labels = labels_of(images[settings["Select the input image"]])
            objects[name] = labels
            measurements[name] = object_location(labels)
        elif module == "MeasureObjectSizeShape":
            name = settings["Select object sets to measure"]
            measurements[name].update(size_shape(objects[name]))
        elif module == "MeasureObjectIntensity":
            image = settings["Select images to measure"]
            name = settings["Select objects to measure"]
            measurements[name].update(intensity(objects[name], images[image], image))
        elif module == "MeasureGranularity":
            image = settings["Select images to measure"]
            name = settings["Select objects to measure"]
            spectrum = int(settings["Range of the granular spectrum"])
            count = int(objects[name].max())
            measurements[name].update(not_measured(count, [f"Granularity_{n}_{image}"
                                                          for n in range(1, spectrum + 1)]))
        elif module == "MeasureTexture":
            image = settings["Select images to measure"]
            name = settings["Select objects to measure"]
            scale = settings["Texture scale to measure"]
            levels = settings["Enter how many gray levels to measure the texture at"]
            measurements[name].update(texture(objects[name], images[image], image, int(scale), int(levels)))
        elif module == "MeasureObjectIntensityDistribution":
            image = settings["Select images to measure"]
            name = settings["Select objects to measure"]
            bins = int(settings["Number of bins"])
            count = int(objects[name].max())
            measurements[name].update(not_measured(count, [f"RadialDistribution_{kind}_{image}_{b}of{bins}"
                                                          for kind in ("FracAtD", "MeanFrac", "RadialCV")
                                                          for b in range(1, bins + 1)]))
        elif module == "ExportToSpreadsheet":
            export(objects, measurements, output_dir)
        else:
            raise ValueError(f"module {module} is not supported by this stand-in")


def main(argv):
    parser = argparse.ArgumentParser(prog="cellprofiler", description=__doc__.split("\n\n")[0])
    parser.add_argument("-L", "--log-level", default="INFO")
    parser.add_argument("-c", "--run-headless", action="store_true")
    parser.add_argument("-r", "--run", action="store_true")
    parser.add_argument("-i", "--image-directory", required=True, type=Path)
    parser.add_argument("-o", "--output-directory", required=True, type=Path)
    parser.add_argument("-p", "--pipeline", required=True, type=Path)
    args = parser.parse_args(argv)
    if not (args.run_headless and args.run):
        parser.error("only headless runs (-c -r) are supported")
    try:
        args.output_directory.mkdir(parents=True, exist_ok=True)
        run(args.pipeline, args.image_directory, args.output_directory)
    except (OSError, ValueError, KeyError) as error:
        print(f"cellprofiler: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
